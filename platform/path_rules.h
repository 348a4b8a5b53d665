#pragma once
// What the system takes as a path that names its own starting point.
#include <QByteArrayView>

namespace tq::fs {

// "/" and "\" alike start at a root; on Windows a drive letter does too
// ("C:\", and "C:" alone, which the system resolves on that drive).
bool isAbsolutePath(QByteArrayView path);

} // namespace tq::fs
