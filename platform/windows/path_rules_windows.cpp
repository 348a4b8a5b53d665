/*
 * Tells absolute paths from relative ones; a drive letter and colon suffice, so "C:x" counts as
 * absolute.
 */
#include "platform/path_rules.h"

namespace tq::fs {

bool isAbsolutePath(QByteArrayView path) {
    const bool driveLetter =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return driveLetter || path.startsWith('/') || path.startsWith('\\');
}

} // namespace tq::fs
