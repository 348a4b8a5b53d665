#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <string>

namespace tq::fs::windows {

// The program's path (UTF-8, "/" and "\" alike) as the wide-character API
// takes it: absolute, "\" only, and in the "\\?\" form that lifts the
// 260-character limit ("\\?\UNC\server\share\..." for a UNC path). False for
// a path the system cannot take (a NUL byte, or text that is no UTF-8).
bool widePath(const QByteArray& path, std::wstring& out);

// A name listed in a folder, as UTF-16. False for one that could lead out of
// its folder or into a file's alternate data stream: "\", "/", ":", "." or "..".
bool wideName(QByteArrayView name, std::wstring& out);

// A name the system listed, in the program's UTF-8.
QByteArray utf8Name(const wchar_t* name);

// The folder part of a wide path, with its closing "\", and the name.
std::wstring folderOf(const std::wstring& path);

} // namespace tq::fs::windows
