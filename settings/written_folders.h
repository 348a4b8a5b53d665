#pragma once
// The folders the program writes into, as the settings name them.
#include "settings/settings_values.h"

#include <QByteArray>
#include <vector>

namespace tq {

// The settings file's own folder, the page's folder, the scratch folder and
// every stream's sweep folder, each once, in that order.
std::vector<QByteArray> writtenFolders(const QByteArray& settingsPath,
                                       const SettingsValues& values);

} // namespace tq
