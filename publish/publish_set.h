#pragma once
// What one saved page puts on the remote: its pictures, then the page, read
// at once after the save so that every caption goes with its picture.
#include <QByteArray>
#include <QString>
#include <vector>

namespace tq {

struct PublishFile {
    QString name; // relative to the target's folder, "/"-separated
    QByteArray bytes;
    QByteArray digest; // of the bytes: what was sent is told by content
};

struct PublishSet {
    std::vector<PublishFile> files; // in upload order, the page last
};

PublishFile publishFile(const QString& name, QByteArray bytes);

// A name that stays below the target's folder: relative, "/"-separated, no
// empty, "." or ".." part, none starting with "~", no "\\", ":" or control
// character.
bool isPublishableName(const QString& name);

} // namespace tq
