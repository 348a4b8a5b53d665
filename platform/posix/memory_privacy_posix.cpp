#include "platform/memory_privacy.h"

#include <sys/prctl.h>

namespace tq::os {

// Not dumpable: no core file, whatever the limit, and no ptrace or
// /proc/<pid>/mem for others of the user's processes.
void keepMemoryPrivate() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool memoryIsPrivate() {
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace tq::os
