#include "platform/parent_console.h"

namespace tq::console {

// A program here always has the standard streams it was started with.
Outcome useParentConsole() {
    return Outcome::AlreadyThere;
}

} // namespace tq::console
