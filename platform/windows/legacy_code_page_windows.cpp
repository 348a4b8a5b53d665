/*
 * Converts text between the ANSI code page and UTF-8, passing through UTF-16 both ways. Either
 * direction gives nullopt when the text cannot be converted, and also when the code page is UTF-8
 * itself, so a value comes back only where the two encodings differ.
 */
#include "platform/legacy_code_page.h"

#include <QString>
#include <string>
#include <windows.h>

namespace tq::legacy_code_page {
namespace {

// The first call measures, the second converts. MB_ERR_INVALID_CHARS makes malformed input fail
// where it would otherwise become replacement characters. Empty text returns early because
// MultiByteToWideChar rejects a length of zero, which would look like invalid text.
std::optional<std::wstring> wide(UINT codePage, QByteArrayView text) {
    if (text.isEmpty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                        int(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring w(size_t(n), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), w.data(),
                          n);
    return w;
}

} // namespace

std::optional<QByteArray> toUtf8(QByteArrayView text) {
    if (::GetACP() == CP_UTF8)
        return std::nullopt;
    const auto w = wide(CP_ACP, text);
    if (!w)
        return std::nullopt;
    return QString::fromStdWString(*w).toUtf8();
}

std::optional<QByteArray> fromUtf8(QByteArrayView utf8) {
    const auto w = wide(CP_UTF8, utf8);
    if (!w || ::GetACP() == CP_UTF8)
        return std::nullopt;
    if (w->empty())
        return QByteArray();
    // No "best fit": a character the code page lacks is refused, not
    // written as a look-alike that names another folder.
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w->data(), int(w->size()),
                                        nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return std::nullopt;
    QByteArray out(n, '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w->data(), int(w->size()), out.data(), n,
                          nullptr, &lossy);
    return out;
}

} // namespace tq::legacy_code_page
