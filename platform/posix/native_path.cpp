#include "platform/posix/native_path.h"

namespace tq::fs::posix {

bool nativePath(const QByteArray& path, std::string& out) {
    if (path.contains('\0'))
        return false;
    out.assign(path.constData(), size_t(path.size()));
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

} // namespace tq::fs::posix
