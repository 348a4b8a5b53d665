#pragma once
// Where each stream's pictures are, as the settings name them: the one place
// a stream folder's path is put together.
#include "settings/settings_values.h"

#include <QByteArray>
#include <vector>

namespace tq {

// Stream `stream`'s folder (0-based), the source root before it.
QByteArray streamFolder(const SettingsValues& values, int stream);

// The folders of streams 0 to `count` - 1 (at most every stream), in order.
std::vector<QByteArray> streamFolders(const SettingsValues& values, int count);

} // namespace tq
