#pragma once
#include <QByteArray>
#include <string>

namespace tq::fs::posix {

// The program builds paths with "/" and "\" alike; here only "/" separates.
// False for a path the system cannot take (one with a NUL byte).
bool nativePath(const QByteArray& path, std::string& out);

} // namespace tq::fs::posix
