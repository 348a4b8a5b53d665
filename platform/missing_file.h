#pragma once
// The failure for a file that is not there, in the system's own terms; each
// system defines it.
#include "platform/result.h"

namespace tq::fs {

Failure missingFile();

} // namespace tq::fs
