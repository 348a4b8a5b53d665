/*
 * Joins the source root and a stream's folder by plain concatenation, relying on the separators
 * that readSettingsValues has already put after them.
 */
#include "settings/stream_folders.h"
#include "core/constants.h"

#include <algorithm>

namespace tq {

QByteArray streamFolder(const SettingsValues& values, int stream) {
    return values.dataRoot + values.streamFolders[size_t(stream)];
}

std::vector<QByteArray> streamFolders(const SettingsValues& values, int count) {
    std::vector<QByteArray> folders;
    // A negative count gives an empty list.
    const int n = std::clamp(count, 0, kMaxStreams);
    folders.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        folders.push_back(streamFolder(values, i));
    return folders;
}

} // namespace tq
