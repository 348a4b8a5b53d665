#pragma once
// The system's code page from before UTF-8, in which older editors save
// text: Windows' ANSI code page. Where file names are bytes (POSIX) there is
// none, as any bytes already name what they say.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tq::legacy_code_page {

// UTF-8 for text in the code page; nullopt where there is none, or where
// the bytes are not text in it.
std::optional<QByteArray> toUtf8(QByteArrayView text);
// UTF-8 back into the code page; nullopt where there is none, or where a
// character has no place in it.
std::optional<QByteArray> fromUtf8(QByteArrayView utf8);

} // namespace tq::legacy_code_page
