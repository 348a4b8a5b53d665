#pragma once
#include "platform/result.h"

#include <windows.h>

namespace tq::fs::windows {

// The system's text for a Win32 error code.
QString systemText(DWORD error);

// A failure for a Win32 error: its text, and the nearest errno value as the
// code, so that callers read one convention on every system.
Failure failure(DWORD error, const QString& message = {});

// The same for GetLastError().
Failure lastFailure(const QString& message = {});

} // namespace tq::fs::windows
