#pragma once
#include <QByteArrayView>

namespace tq {
// '*' and '?' matching without regard to ASCII letter case, byte by byte.
bool wildcardMatch(QByteArrayView pattern, QByteArrayView name);
} // namespace tq
