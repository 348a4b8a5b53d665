/*
 * Collects the embedded PNGs into one icon, registering each under the pixel size read from its
 * own file.
 */
#include "window/program_icon.h"

#include <QDir>
#include <QImageReader>

namespace tq {

QIcon programIcon() {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& name : sizes.entryList({QStringLiteral("tilequay-*.png")}))
        icon.addFile(sizes.filePath(name), QImageReader(sizes.filePath(name)).size());
    return icon;
}

} // namespace tq
