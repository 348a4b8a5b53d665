/*
 * Maps the sections and keys of an IniDocument to a SettingsValues and back; reading, writing and
 * the check for essentials share the key names, so they agree on them. Reading fills the gaps from
 * a default-constructed SettingsValues. missingEssentials therefore asks the document itself,
 * since a default can't be told from a stored value afterwards. Streams count from 1 in the keys
 * and from 0 in the arrays.
 */
#include "settings/settings_values.h"

#include <algorithm>

namespace tq {
namespace {
constexpr char kMisc[] = "Misc";
constexpr char kSources[] = "Source Paths And Image Labels";
constexpr char kDestinations[] = "Destinations";
constexpr char kPosnAndSize[] = "PosnAndSize";
constexpr char kHowMany[] = "How many images";
constexpr char kMinutes[] = "Minutes Per Update";
constexpr char kRoot[] = "Root for source data";
constexpr char kOutput[] = "Full drive path and name for output file";
constexpr char kScratch[] = "Subfolder for scratch copies of images";

QByteArray pathKey(int n) {
    return "Path  " + QByteArray::number(n);
} // two blanks
QByteArray labelKey(int n) {
    return "Label " + QByteArray::number(n);
}

} // namespace

std::optional<QByteArray> outputFolderOf(const QByteArray& outputPath) {
    // Index 0 is left out, so "/page.htm" gives std::nullopt while "/web/page.htm" gives "/web/".
    for (qsizetype i = outputPath.size() - 1; i >= 1; --i)
        if (outputPath[i] == '/' || outputPath[i] == '\\')
            return outputPath.first(i + 1);
    return std::nullopt;
}

std::optional<QString> missingEssentials(const IniDocument& ini, const QByteArray& iniPath,
                                         int streamsInUse) {
    const QString file = QString::fromUtf8(iniPath);
    if (ini.isEmpty())
        return QStringLiteral("\"%1\" is empty").arg(file);
    if (!ini.contains(kDestinations, kOutput))
        return QStringLiteral("\"%1\" has no \"%2\" in [%3]")
            .arg(file, QLatin1String(kOutput), QLatin1String(kDestinations));
    const int last = std::min(streamsInUse, kMaxStreams);
    std::optional<int> without; // the first stream in use with no folder
    bool any = false;
    for (int n = 1; n <= last; ++n) {
        // A key that is there but blank counts as missing too. value_or keeps the first gap: with
        // streams 2 and 4 missing, `without` stays 2.
        if (ini.readText(kSources, pathKey(n), {}).isEmpty())
            without = without.value_or(n);
        else
            any = true;
    }
    // Tested before `without`, which is also set when every folder is missing. With `streamsInUse`
    // at 0 the loop above doesn't run and this is the answer.
    if (!any)
        return QStringLiteral("\"%1\" names no stream folder (no \"Path  n\" for n from 1 to %2 "
                              "in [%3])")
            .arg(file)
            .arg(streamsInUse)
            .arg(QLatin1String(kSources));
    // A file cut among the streams' keys names the first ones only.
    if (without)
        return QStringLiteral("\"%1\" names no folder for stream %2 (no \"%3\" in [%4], and %5 "
                              "streams are in use)")
            .arg(file)
            .arg(*without)
            .arg(QString::fromLatin1(pathKey(*without)), QLatin1String(kSources))
            .arg(streamsInUse);
    return std::nullopt;
}

bool minutesInRange(std::int32_t minutes) {
    // 35791 * 60000 is 2147460000, just under the 32-bit limit of 2147483647; one minute more
    // would pass it.
    return minutes >= 0 && minutes <= kMaxMinutes;
}

std::int32_t defaultMinutes() {
    return SettingsValues{}.minutes;
}

SettingsValues readSettingsValues(const IniDocument& ini) {
    const SettingsValues d;
    SettingsValues v;
    v.outputPath = ini.readText(kDestinations, kOutput, d.outputPath);
    v.scratchSubfolder = ini.readText(kDestinations, kScratch, d.scratchSubfolder);
    v.dataRoot = ini.readText(kSources, kRoot, d.dataRoot);
    // An empty root has to stay empty because it is put before each stream folder: a "/" here
    // would turn the relative "cam/" into "/cam/".
    if (!v.dataRoot.isEmpty())
        v.dataRoot = withSeparator(v.dataRoot);
    for (int i = 0; i < kMaxStreams; ++i) {
        const int n = i + 1;
        v.streamFolders[i] = withSeparator(ini.readText(
            kSources, pathKey(n), v.dataRoot + "CONFIGURE THIS WHEN YOU WANT THIS IMAGE"));
        v.labels[i] = ini.readText(kSources, labelKey(n), "Img" + QByteArray::number(n));
    }
    // Taken as stored, with no range check; minutesInRange is a separate step.
    v.minutes = ini.readInteger(kMisc, kMinutes, d.minutes);
    v.top = ini.readInteger(kPosnAndSize, "Top", d.top);
    v.left = ini.readInteger(kPosnAndSize, "Left", d.left);
    v.height = ini.readInteger(kPosnAndSize, "Height", d.height);
    v.width = ini.readInteger(kPosnAndSize, "Width", d.width);
    v.howManyImages = ini.readInteger(kMisc, kHowMany, d.howManyImages);
    return v;
}

void writeSettingsValues(IniDocument& ini, const SettingsValues& v, int streamsInUse) {
    ini.writeText(kDestinations, kOutput, v.outputPath);
    ini.writeText(kSources, kRoot, v.dataRoot);
    // The second bound keeps n - 1 inside the arrays. Keys of streams past `streamsInUse` are left
    // in the document as they are.
    for (int n = 1; n <= streamsInUse && n <= kMaxStreams; ++n) {
        ini.writeText(kSources, pathKey(n), v.streamFolders[n - 1]);
        ini.writeText(kSources, labelKey(n), v.labels[n - 1]);
    }
    ini.writeText(kDestinations, kScratch, v.scratchSubfolder);
    ini.writeInteger(kMisc, kMinutes, v.minutes);
    ini.writeInteger(kMisc, kHowMany, v.howManyImages);
    ini.writeInteger(kPosnAndSize, "Top", v.top);
    ini.writeInteger(kPosnAndSize, "Left", v.left);
    ini.writeInteger(kPosnAndSize, "Height", v.height);
    ini.writeInteger(kPosnAndSize, "Width", v.width);
}

} // namespace tq
