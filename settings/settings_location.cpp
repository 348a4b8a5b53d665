/*
 * Picks the folder for the settings file by elimination: the program's own folder when the user
 * may write there, else a per-user one. A failure on the way to the per-user folder leads back to
 * the program's folder.
 */
#include "settings/settings_location.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tq {

SettingsLocation settingsLocation(const QByteArray& exeFolder) {
    if (fs::settingsBesideProgram(exeFolder))
        return {exeFolder, false};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {exeFolder, false};
    const QString folder = config + QStringLiteral("/tilequay");
    if (!QDir().mkpath(folder))
        return {exeFolder, false};
    // The joined path has no separator at its end, and `folder` must have one.
    return {QFile::encodeName(folder) + '/', true};
}

QString perUserSettingsText(const QByteArray& exeFolder, const QByteArray& settingsFile) {
    return QStringLiteral("You may not write in QM57's own folder \"%1\", so your settings are "
                          "kept in \"%2\": edit that file.")
        .arg(QString::fromUtf8(exeFolder), QString::fromUtf8(settingsFile));
}

} // namespace tq
