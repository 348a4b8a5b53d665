#pragma once
// Loading and checking the settings file: what every front-end starts from.
#include "core/notice.h"
#include "settings/history_settings.h"
#include "settings/optional_keys.h"
#include "settings/remote_settings.h"
#include "settings/retention_settings.h"
#include "settings/settings_values.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <vector>

namespace tq {

class Clock;
struct RegionalSettings;

struct Settings {
    QByteArray iniPath;          // the settings file, beside the executable
    SettingsValues values;       // as read; written back from these at exit
    RetentionSettings retention; // read only, never written back
    OptionalKeys optional;       // read only, never written back
    RemoteSettings remote;       // read only, never written back
    HistorySettings history;     // read only, never written back
    QByteArray outputFolder;     // folder part of the output path, "" when it has none
    int streams{1};              // streams in use, 1 to kMaxStreams
    bool hadIniFileAlready{false};
    // Start-up ends here: the template was just written, or the output path
    // names no folder. The notices say why.
    bool terminate{false};
    // Why the file cannot replace settings already in use (a file caught
    // half-written); the service keeps its previous ones then.
    std::optional<QString> incomplete;
    // Boxes and Messages lines, in the order the user is told them.
    std::vector<Notice> notices;
};

// Reads `exeFolder` + "QM57ini.txt", writing the first-run template when it
// is missing. Throws AppError when the template cannot be written or the
// file cannot be read.
Settings loadSettings(const QByteArray& exeFolder, const Clock& clock,
                      const RegionalSettings& regional);

// The settings in `content`, the bytes of the file at `iniPath` read
// already; nothing is written. What a reload takes.
Settings settingsFromContent(const QByteArray& iniPath, QByteArrayView content);

// One "Key: before -> after" for each key whose value, as read, differs
// between the two (texts in quotes), in the file's order; the window's
// place and size are left out, the service has none.
QStringList settingsChanges(const Settings& before, const Settings& after);

// The settings file rewritten with `values` (hand edits made meanwhile
// survive). Returns the message for the user when it could not be saved.
std::optional<QString> writeBackSettings(const QByteArray& iniPath, const SettingsValues& values,
                                         int streamsInUse);

} // namespace tq
