#pragma once
// Where the window program keeps its settings file.
#include <QByteArray>
#include <QString>

namespace tq {

struct SettingsLocation {
    QByteArray folder;   // ends with a separator
    bool perUser{false}; // the user's own configuration folder
};

// Beside the program, as always, where the user may write there; else (a
// package's folder under /usr) "$XDG_CONFIG_HOME/tilequay/" (by default
// "~/.config/tilequay/"), made when missing. Where that cannot be made the
// program's own folder stays, and saving there names the reason.
SettingsLocation settingsLocation(const QByteArray& exeFolder);

// Said when the template was written to the user's own folder: the first
// start's box speaks of the program's folder.
QString perUserSettingsText(const QByteArray& exeFolder, const QByteArray& settingsFile);

} // namespace tq
