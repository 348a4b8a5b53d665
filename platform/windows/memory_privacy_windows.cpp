#include "platform/memory_privacy.h"

namespace tq::os {

// Windows writes no core file of its own, and reading another process's
// memory needs rights that reach the credentials file itself.
void keepMemoryPrivate() {}

bool memoryIsPrivate() {
    return false;
}

} // namespace tq::os
