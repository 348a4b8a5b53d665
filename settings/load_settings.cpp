#include "settings/load_settings.h"
#include "core/app_error.h"
#include "core/date_texts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/ini_template.h"

namespace tq {

Settings loadSettings(const QByteArray& exeFolder, const Clock& clock,
                      const RegionalSettings& regional) {
    Settings s;
    s.iniPath = exeFolder + kIniFileName;
    s.hadIniFileAlready = true;
    const auto box = [&s](const QString& text) { s.notices.push_back({Notice::Kind::Box, text}); };
    if (!fs::fileExists(s.iniPath)) {
        s.hadIniFileAlready = false;
        const TDateTime now = dateTimeFromLocalSeconds(clock.nowLocal());
        const QByteArray created = defaultDateTimeText(now, regional).toUtf8();
        // Flushed: the settings file is the user's only copy of them.
        if (const Status saved = fs::saveLines(s.iniPath, iniTemplateLines(created),
                                               fs::Durability::AtomicAndFlushed);
            !saved)
            throw AppError(saved.failure().message + QStringLiteral(": ") + saved.failure().reason);
        box(firstRunMessage());
        s.terminate = true;
    }

    QString reason;
    const auto ini = loadIniFile(s.iniPath, &reason);
    if (!ini)
        throw AppError(QStringLiteral("Unable to read the settings file \"%1\": %2")
                           .arg(QString::fromUtf8(s.iniPath), reason));
    s.values = readSettingsValues(*ini);
    OptionalKeysRead optional = readOptionalKeys(*ini);
    s.optional = optional.values;
    for (const QString& message : optional.messages)
        s.notices.push_back({Notice::Kind::Line, message});
    // Left by a run that was killed. The folders beside the page and the
    // streams are tidied by the first update, off this thread: they may be
    // on a share that does not answer.
    fs::removeLeftoverTemporaries(exeFolder.isEmpty() ? QByteArray("./") : exeFolder);
    s.retention = readRetentionSettings(*ini, s.notices);

    if (const auto folder = outputFolderOf(s.values.outputPath)) {
        s.outputFolder = *folder;
    } else {
        box(QStringLiteral("In your ini file, set the Full drive path and name for "
                           "output file to something like C:/www/pics.htm\r"
                           "Program will terminate when you click OK"));
        s.terminate = true;
    }
    s.streams = std::uint8_t(s.values.howManyImages & 0xFF);
    if (s.streams > kMaxStreams) {
        s.notices.push_back({Notice::Kind::Line, QStringLiteral("Too big 2014-2-7a")});
        box(QStringLiteral("You asked to process too many images. Your request has "
                           "been over-ridden, and the maximum images (%1) substituted.")
                .arg(kMaxStreams));
        s.streams = kMaxStreams;
    }
    if (s.streams == 0) {
        box(QStringLiteral("Please contact author... report bug 2014207b, QM57"));
        s.streams = 1;
    }
    s.incomplete = missingEssentials(*ini, s.iniPath, s.streams);
    return s;
}

std::optional<QString> writeBackSettings(const QByteArray& iniPath, const SettingsValues& values,
                                         int streamsInUse) {
    const QString shownPath = QString::fromUtf8(iniPath);
    // Parsed afresh, so hand edits made during the run survive.
    QString reason;
    auto ini = loadIniFile(iniPath, &reason);
    if (!ini)
        return QStringLiteral("The settings were not saved: \"%1\" cannot be read: %2")
            .arg(shownPath, reason);
    writeSettingsValues(*ini, values, streamsInUse);
    // A file the user cannot write (read-only, someone else's) is left as it is.
    if (const Status saved =
            fs::saveLines(iniPath, ini->render(), fs::Durability::AtomicAndFlushed);
        !saved)
        return QStringLiteral("The settings were not saved to \"%1\": %2")
            .arg(shownPath, saved.failure().reason);
    return std::nullopt;
}

} // namespace tq
