#pragma once
#include <QByteArray>
#include <string>

namespace tq::fs::posix {

// The program builds paths with "/" and "\" alike; here only "/" separates.
// False for a path the system cannot take (one with a NUL byte).
bool nativePath(const QByteArray& path, std::string& out);

// A name listed in a folder, taken as the bytes it is: on this system "\\" is
// a character like any other, and no name may lead out of its folder.
bool entryName(const QByteArray& name, std::string& out);

} // namespace tq::fs::posix
