/*
 * Decides the leading dot here and leaves the rest of the match to wildcardMatch.
 */
#include "platform/posix/name_pattern.h"
#include "platform/wildcard.h"

namespace tq::fs::posix {

bool matchesPattern(QByteArrayView pattern, QByteArrayView name) {
    if (name.startsWith('.') && !pattern.startsWith('.'))
        return false;
    return wildcardMatch(pattern, name);
}

} // namespace tq::fs::posix
