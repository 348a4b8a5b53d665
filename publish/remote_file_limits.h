#pragma once
// How much of each file [Remote] names is read: a larger one is refused
// unread, so that a file grown by mistake or on purpose does not fill the
// memory.
#include <QtGlobal>

namespace tq {

// The credentials and key files: a few lines each.
inline constexpr qsizetype kMostSecretFileBytes = 64 * 1024;
// The CA and known-hosts files: a whole bundle of authorities is 250 KB.
inline constexpr qsizetype kMostTrustFileBytes = 4 * 1024 * 1024;

} // namespace tq
