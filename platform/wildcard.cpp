/*
 * Matches a name against a wildcard pattern without recursion, going back only to the latest star
 * when a later byte fails.
 */
#include "platform/wildcard.h"

namespace tq {
namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
} // namespace

bool wildcardMatch(QByteArrayView pattern, QByteArrayView name) {
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // The star takes one more byte: with "*ab" and "aab", starN goes from 0 to 1 and "ab"
            // then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
} // namespace tq
