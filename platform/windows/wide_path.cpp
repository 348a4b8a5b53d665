/*
 * Converts between the program's UTF-8 paths and names and the UTF-16 text that Windows calls
 * take, refusing input that would not survive the conversion.
 */
#include "platform/windows/wide_path.h"

#include <QString>

#include <windows.h>

namespace tq::fs::windows {
namespace {

bool validUtf8(const QByteArray& text) {
    // Malformed bytes decode to replacement characters, which encode to different bytes, so the
    // comparison fails.
    return QString::fromUtf8(text).toUtf8() == text;
}

std::wstring toWide(const QString& text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.utf16()), size_t(text.size()));
}

} // namespace

bool widePath(const QByteArray& path, std::wstring& out) {
    if (path.isEmpty() || path.contains('\0') || !validUtf8(path))
        return false;
    QString p = QString::fromUtf8(path);
    p.replace(u'/', u'\\');
    // A path already in this form skips GetFullPathNameW, so a "." or ".." in it stays as given.
    if (p.startsWith(QLatin1String("\\\\?\\"))) {
        out = toWide(p);
        return true;
    }
    // "." and ".." resolved, relative paths made absolute: the "\\?\" form
    // takes the path as it is.
    const std::wstring given = toWide(p);
    // Without a buffer the call returns the size with the closing null, and with one the length
    // without it: 5, then 4, for "C:\a". A second result no smaller than the buffer means that the
    // path no longer fits.
    DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (size == 0 || size >= full.size())
        return false;
    full.resize(size);
    // "\\srv\pics" becomes "\\?\UNC\srv\pics", its two leading backslashes dropped by substr(2);
    // "C:\pics" becomes "\\?\C:\pics".
    if (full.rfind(L"\\\\", 0) == 0) // \\server\share\...
        out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        out = L"\\\\?\\" + full;
    return true;
}

bool wideName(QByteArrayView name, std::wstring& out) {
    const QByteArray bytes = name.toByteArray();
    if (bytes.isEmpty() || bytes == "." || bytes == ".." || !validUtf8(bytes))
        return false;
    for (const char c : bytes)
        if (c == '\\' || c == '/' || c == ':' || c == '\0')
            return false;
    out = toWide(QString::fromUtf8(bytes));
    return true;
}

QByteArray utf8Name(const wchar_t* name) {
    return QString::fromWCharArray(name).toUtf8();
}

std::wstring folderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L'\\');
    // "C:\a\b.jpg" gives "C:\a\", ready for a name to be appended; a path without a backslash
    // gives an empty string.
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

} // namespace tq::fs::windows
