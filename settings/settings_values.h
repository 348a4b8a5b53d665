#pragma once
// The keys of the settings file and the values they carry, read and written.
#include "core/constants.h"
#include "core/paths.h"
#include "settings/ini_file.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace tq {

// The member initialisers are the defaults for keys the file lacks.
struct SettingsValues {
    QByteArray outputPath{"C:/tmp.htm"};
    QByteArray scratchSubfolder{"Images/"};
    QByteArray dataRoot{"C:\\"};                       // "/" appended unless empty
    std::array<QByteArray, kMaxStreams> streamFolders; // "/" appended; default below
    std::array<QByteArray, kMaxStreams> labels;        // default "Img<n>"
    std::int32_t minutes{15};
    std::int32_t top{10}, left{20}, height{300}, width{560};
    std::int32_t howManyImages{8}; // as stored, before the low 8 bits are taken
};

SettingsValues readSettingsValues(const IniDocument& ini);

// The minutes the update timer can run: past these ends minutes * 60000
// wraps or exceeds what a timer runs. Outside them the default is used.
inline constexpr std::int32_t kMaxMinutes = 35791;
bool minutesInRange(std::int32_t minutes);
std::int32_t defaultMinutes();

// Writes the values back in the file's order of writes; stream keys only for
// streams 1 to `streamsInUse`.
void writeSettingsValues(IniDocument& ini, const SettingsValues& values, int streamsInUse);

// Why `ini`, the file at `iniPath`, cannot stand in for settings in use, as
// a file caught while it is rewritten reads: it is empty, has no output path,
// or lacks a folder for one of streams 1 to `streamsInUse`. std::nullopt
// when none of these holds.
std::optional<QString> missingEssentials(const IniDocument& ini, const QByteArray& iniPath,
                                         int streamsInUse);

// The folder part of the output path, up to and including its last "/" or
// "\"; std::nullopt when no separator follows the first character.
std::optional<QByteArray> outputFolderOf(const QByteArray& outputPath);

} // namespace tq
