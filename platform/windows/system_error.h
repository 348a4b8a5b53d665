#pragma once
#include "platform/result.h"

#include <windows.h>

namespace tq::fs::windows {

// The system's text for a Win32 error code.
QString systemText(DWORD error);

// A failure for a Win32 error: its text, and the error as the code. A
// sharing or lock violation (another process holds the file so that ours is
// refused, as a writer does) counts as Why::BeingWritten.
Failure failure(DWORD error, const QString& message = {});

// The same for GetLastError().
Failure lastFailure(const QString& message = {});

// Refusals the program makes itself, with no system code (0), each with the
// text these failures have always shown.
Failure notAllowedHere(const QString& message = {}); // a name or kind of file that cannot be used
Failure isAFolder();                                 // a folder where a file was wanted
Failure notAFolder();                                // a file where a folder was wanted
Failure notOpen();                                   // a folder that could not be opened
// A file that is not there (ERROR_FILE_NOT_FOUND), with that same old text.
Failure missing();

} // namespace tq::fs::windows
