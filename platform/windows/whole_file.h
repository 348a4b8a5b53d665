#pragma once
#include "platform/result.h"

#include <QByteArray>
#include <windows.h>

namespace tq::fs::windows {

// The rest of the open `file`, to its end.
Result<QByteArray> readToEnd(HANDLE file);

} // namespace tq::fs::windows
