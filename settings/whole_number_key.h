#pragma once
// Keys whose value is a whole number from 0 up: one rule for what they
// take, and one line for a value that is not such a number, wherever they are.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tq {

// `text`, the value of `key` in [`section`], as a whole number from 0 to
// `largest`; std::nullopt when it is not one, which adds a line naming the
// key to `complaints` (what it turns on stays off).
std::optional<std::int32_t> wholeNumberOf(const QByteArray& text, const char* section,
                                          const char* key, std::int32_t largest,
                                          QStringList& complaints);

} // namespace tq
