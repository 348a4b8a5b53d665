// The file services every system builds the same way on its own ones.
#include "platform/file_system.h"
#include "platform/missing_file.h"

#include <algorithm>

namespace tq::fs {
namespace {

// The folder part of a path the program built ("." for a bare name), and the name.
std::pair<QByteArray, QByteArray> folderAndName(const QByteArray& path) {
    // With no separator both searches give -1, so the cut is 0 and the whole path is the name. The
    // folder keeps its last separator, so "/a.jpg" splits into "/" and "a.jpg", never an empty
    // folder.
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
    return {cut > 0 ? path.left(cut) : QByteArray("."), path.mid(cut)};
}

} // namespace

Failure notARegularFile() {
    return Failure{{}, QStringLiteral("it is not a regular file"), Why::System};
}

Failure largerThan(qsizetype most) {
    // Whole KB, rounded down: a limit of 1536 bytes reads as 1 KB.
    return Failure{
        {},
        QStringLiteral("it is larger than %1 KB, more than such a file holds").arg(most / 1024),
        Why::System};
}

QByteArray linesText(const QByteArrayList& lines) {
    QByteArray data;
    qsizetype total = 0;
    for (const QByteArray& line : lines)
        total += line.size() + 2;
    // Sized beforehand, two bytes a line for CR LF, so that appending need not grow the buffer
    // again.
    data.reserve(total);
    for (const QByteArray& line : lines) {
        data += line;
        data += "\r\n";
    }
    return data;
}

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern) {
    return Folder(folder).list(pattern);
}

Status copyFile(const QByteArray& src, const QByteArray& dst, UtcTime now) {
    const auto [folder, name] = folderAndName(src);
    if (Result<CopiedFacts> copied = Folder(folder).publish(name, dst, now); !copied)
        return copied.failure();
    return {};
}

Status moveFile(const QByteArray& src, const QByteArray& dst, UtcTime now) {
    const auto [folderPath, name] = folderAndName(src);
    const Folder folder(folderPath);
    // The name serves as a pattern here, so "a.jpg" may also list "A.JPG"; the exact comparison
    // picks the one entry to move.
    for (const DirEntry& e : folder.list(name))
        if (e.name == name)
            return folder.moveEntry(e, dst, now);
    // Also the answer when the folder cannot be listed, as its list is then empty.
    return missingFile();
}

} // namespace tq::fs
