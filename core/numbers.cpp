/*
 * Formats and reads small decimal numbers digit by digit; a parser answers nullopt for text it
 * refuses, never the part read so far.
 */
#include "core/numbers.h"
#include "core/constants.h"

namespace tq {

QByteArray twoDigitNumber(std::uint8_t what) {
    QByteArray text = QByteArray::number(what);
    return text.size() == 1 ? "0" + text : text;
}

QByteArray scratchFileName(int index) {
    // Index 0 gives "TmpImg01.jpg": names count from 1.
    return "TmpImg" + twoDigitNumber(std::uint8_t(index + 1)) + ".jpg";
}

std::optional<std::int32_t> parseInt32(QByteArrayView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checked at every digit, so the 64-bit value cannot overflow however long the text is.
        // One past INT32_MAX is let through because "-2147483648" is valid; the check after the
        // sign refuses "2147483648".
        if (value > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return std::int32_t(value);
}

std::optional<std::int32_t> parseMinutesText(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Blanks alone leave an empty text, which is refused, as is a blank after the number.
    return parseInt32(text.sliced(i));
}

std::optional<std::int32_t> parseWholeNumber(QByteArrayView text, std::int32_t largest) {
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        // With `largest` 59, "60" ends here, while "007" gives 7.
        if (n > largest)
            return std::nullopt;
    }
    return std::int32_t(n);
}

} // namespace tq
