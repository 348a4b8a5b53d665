/*
 * Converts nothing on this platform: both directions return nullopt whatever they are given.
 */
#include "platform/legacy_code_page.h"

namespace tq::legacy_code_page {

std::optional<QByteArray> toUtf8(QByteArrayView) {
    return std::nullopt;
}

std::optional<QByteArray> fromUtf8(QByteArrayView) {
    return std::nullopt;
}

} // namespace tq::legacy_code_page
