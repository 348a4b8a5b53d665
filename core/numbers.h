#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace tq {

// "0" in front of a single digit: 1 gives "01", 14 gives "14".
QByteArray twoDigitNumber(std::uint8_t what);

// An optionally signed decimal number in the signed 32-bit range, with
// nothing before or after it.
std::optional<std::int32_t> parseInt32(QByteArrayView text);

// The minutes box also allows leading blanks or tabs.
std::optional<std::int32_t> parseMinutesText(QByteArrayView text);

// A whole number from 0 to `largest` in digits only: no sign, no blanks
// inside, no other base.
std::optional<std::int32_t> parseWholeNumber(QByteArrayView text, std::int32_t largest);

} // namespace tq
