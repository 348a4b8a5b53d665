#pragma once
// A set as one message between the service and its publishing process. The
// publishing process takes it from a process that reads uploaders' files,
// so a message is checked as hostile: names that stay below the target's
// folder, sizes within bounds, nothing after the end.
#include "platform/result.h"
#include "publish/publish_set.h"

namespace tq {

QByteArray encodeSet(const PublishSet& set);
Result<PublishSet> decodeSet(const QByteArray& message);

// The most a message may hold: 14 pictures of many MB and their page.
inline constexpr qsizetype kLongestSetMessage = 256 * 1024 * 1024;

} // namespace tq
