#include "settings/load_settings.h"
#include "core/app_error.h"
#include "core/date_texts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/ini_template.h"

#include <algorithm>

namespace tq {

namespace {

// Everything but the file itself: the values, and what is wrong with them.
void readSettings(const IniDocument& ini, Settings& s) {
    const auto box = [&s](const QString& text) { s.notices.push_back({Notice::Kind::Box, text}); };
    s.values = readSettingsValues(ini);
    OptionalKeysRead optional = readOptionalKeys(ini);
    s.optional = optional.values;
    for (const QString& message : optional.messages)
        s.notices.push_back({Notice::Kind::Line, message});
    s.retention = readRetentionSettings(ini, s.notices);
    s.remote = readRemoteSettings(ini, s.notices);
    s.history = readHistorySettings(ini, s.notices);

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
    s.incomplete = missingEssentials(ini, s.iniPath, s.streams);
}

} // namespace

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
        box(firstRunMessage(s.iniPath));
        s.terminate = true;
    }

    QString reason;
    const auto ini = loadIniFile(s.iniPath, &reason);
    if (!ini)
        throw AppError(QStringLiteral("Unable to read the settings file \"%1\": %2")
                           .arg(QString::fromUtf8(s.iniPath), reason));
    // Left by a run that was killed. The folders beside the page and the
    // streams are tidied by the first update, off this thread: they may be
    // on a share that does not answer.
    fs::removeLeftoverTemporaries(exeFolder.isEmpty() ? QByteArray("./") : exeFolder);
    readSettings(*ini, s);
    return s;
}

// Bad content is reported through `terminate`, `incomplete` and `notices`, so the caller has to
// look at these before it replaces settings in use.
Settings settingsFromContent(const QByteArray& iniPath, QByteArrayView content) {
    Settings s;
    s.iniPath = iniPath;
    s.hadIniFileAlready = true;
    readSettings(IniDocument::parse(content), s);
    return s;
}

QStringList settingsChanges(const Settings& before, const Settings& after) {
    QStringList out;
    const auto text = [&out](const QString& key, const QByteArray& was, const QByteArray& is) {
        if (was != is)
            out << QStringLiteral("%1: \"%2\" -> \"%3\"")
                       .arg(key, QString::fromUtf8(was), QString::fromUtf8(is));
    };
    const auto number = [&out](const QString& key, std::int64_t was, std::int64_t is) {
        if (was != is)
            out << QStringLiteral("%1: %2 -> %3").arg(key).arg(was).arg(is);
    };
    const SettingsValues& a = before.values;
    const SettingsValues& b = after.values;
    number(QStringLiteral("How many images"), a.howManyImages, b.howManyImages);
    number(QStringLiteral("Minutes Per Update"), a.minutes, b.minutes);
    number(QStringLiteral("Seconds after a picture arrives"), before.optional.secondsAfterArrival,
           after.optional.secondsAfterArrival);
    text(QStringLiteral("Root for source data"), a.dataRoot, b.dataRoot);
    // Streams that were or are now in use: the others are not looked at.
    for (int i = 0; i < std::max(before.streams, after.streams) && i < kMaxStreams; ++i) {
        text(QStringLiteral("Path  %1").arg(i + 1), a.streamFolders[size_t(i)],
             b.streamFolders[size_t(i)]);
        text(QStringLiteral("Label %1").arg(i + 1), a.labels[size_t(i)], b.labels[size_t(i)]);
    }
    text(QStringLiteral("Full drive path and name for output file"), a.outputPath, b.outputPath);
    text(QStringLiteral("Subfolder for scratch copies of images"), a.scratchSubfolder,
         b.scratchSubfolder);
    number(QStringLiteral("Minutes until a stream is stale"), before.optional.minutesUntilStale,
           after.optional.minutesUntilStale);
    number(QStringLiteral("Seconds between page reloads"), before.optional.secondsBetweenReloads,
           after.optional.secondsBetweenReloads);
    number(QStringLiteral("Days to keep"), before.retention.daysToKeep, after.retention.daysToKeep);
    number(QStringLiteral("Megabytes to keep per stream"), before.retention.megabytesPerStream,
           after.retention.megabytesPerStream);
    number(QStringLiteral("Megabytes to keep free"), before.retention.megabytesFree,
           after.retention.megabytesFree);
    out << remoteSettingsChanges(before.remote, after.remote);
    return out;
}

std::optional<QString> writeBackSettings(const QByteArray& iniPath, const SettingsValues& values,
                                         int streamsInUse) {
    const QString shownPath = QString::fromUtf8(iniPath);
    // Parsed afresh, so hand edits made during the run survive.
    QString reason;
    // A file deleted during the run gives an empty document, not a failure, so the values are then
    // saved to a new file.
    auto ini = loadIniFile(iniPath, &reason);
    if (!ini)
        return QStringLiteral("The settings were not saved: \"%1\" cannot be read: %2")
            .arg(shownPath, reason);
    // Changes only the parsed copy; the file on disk stays as it was until saveLines below.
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
