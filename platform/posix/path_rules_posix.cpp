/*
 * Counts a path as absolute when it starts with either slash; an empty one is not.
 */
#include "platform/path_rules.h"

namespace tq::fs {

bool isAbsolutePath(QByteArrayView path) {
    return path.startsWith('/') || path.startsWith('\\');
}

} // namespace tq::fs
