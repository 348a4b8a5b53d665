#include "settings/written_folders.h"
#include "core/constants.h"
#include "settings/stream_folders.h"

#include <algorithm>

namespace tq {
namespace {

// Up to and including the last "/" or "\"; "" for a bare name.
QByteArray folderPart(const QByteArray& path) {
    return path.first(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

} // namespace

std::vector<QByteArray> writtenFolders(const QByteArray& settingsPath,
                                       const SettingsValues& values) {
    std::vector<QByteArray> folders;
    const auto add = [&folders](const QByteArray& folder) {
        const QByteArray f = folder.isEmpty() ? QByteArray("./") : folder;
        if (std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    add(folderPart(settingsPath));
    if (const auto page = outputFolderOf(values.outputPath)) {
        add(*page);
        // The scratch setting is a prefix of the copies' names.
        add(folderPart(*page + values.scratchSubfolder));
    }
    for (const QByteArray& stream : streamFolders(values, kMaxStreams))
        add(stream + kWhereOldFilesGo);
    return folders;
}

} // namespace tq
