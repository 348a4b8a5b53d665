/*
 * Copies byte paths and names into std::string, leaving out untouched when it refuses one.
 */
#include "platform/posix/native_path.h"

namespace tq::fs::posix {

bool nativePath(const QByteArray& path, std::string& out) {
    if (path.contains('\0'))
        return false;
    out.assign(path.constData(), size_t(path.size()));
    // For example, pics\new/a.jpg becomes pics/new/a.jpg; entryName keeps such a backslash.
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

bool entryName(const QByteArray& name, std::string& out) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0'))
        return false;
    out.assign(name.constData(), size_t(name.size()));
    return true;
}

} // namespace tq::fs::posix
