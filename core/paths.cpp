#include "core/paths.h"

#include <QDir>
#include <QFile>

namespace tq {

QByteArray resolvedPath(const QByteArray& path, const QByteArray& currentFolder) {
    if (path.startsWith('/') || path.startsWith('\\') || currentFolder.isEmpty())
        return path;
    return currentFolder + path;
}

QByteArray withSeparator(const QByteArray& folder) {
    return folder.endsWith('/') || folder.endsWith('\\') ? folder : folder + '/';
}

QByteArray startFolder() {
    QByteArray dir = QFile::encodeName(QDir::currentPath());
    return dir.endsWith('/') ? dir : dir + '/';
}

} // namespace tq
