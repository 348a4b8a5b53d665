/*
 * Builds folder and file paths by plain joining. resolvedPath adds no separator, so its current
 * folder must end with one, as the result of startFolder does.
 */
#include "core/paths.h"
#include "platform/path_rules.h"

#include <QDir>
#include <QFile>

namespace tq {

QByteArray resolvedPath(const QByteArray& path, const QByteArray& currentFolder) {
    if (fs::isAbsolutePath(path) || currentFolder.isEmpty())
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
