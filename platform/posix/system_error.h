#pragma once
// Failures for errno values.
#include "platform/result.h"

namespace tq::fs::posix {

// The system's text for `err`, and `err` as the code. EBUSY says something
// holds the file as a writer would: it counts as Why::BeingWritten.
Failure failure(int err, const QString& message = {});

} // namespace tq::fs::posix
