#pragma once
// The keys of the settings file and the values they carry, read and written.
#include "settings/ini_file.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace tq {

inline constexpr int kStreams = 14;

struct SettingsValues {
    QByteArray outputPath;
    QByteArray scratchSubfolder;
    QByteArray dataRoot;                            // "/" appended unless empty
    std::array<QByteArray, kStreams> streamFolders; // "/" appended
    std::array<QByteArray, kStreams> labels;
    std::int32_t minutes{15};
    std::int32_t top{10}, left{20}, height{300}, width{560};
    std::int32_t howManyImages{8}; // as stored, before the low 8 bits are taken
};

SettingsValues readSettingsValues(const IniDocument& ini);

// Writes the values back in the file's order of writes; stream keys only for
// streams 1 to `streamsInUse`.
void writeSettingsValues(IniDocument& ini, const SettingsValues& values, int streamsInUse);

// The folder part of the output path, up to and including its last "/" or
// "\"; std::nullopt when no separator follows the first character.
std::optional<QByteArray> outputFolderOf(const QByteArray& outputPath);

// "/" appended unless the text already ends in "/" or "\".
QByteArray withSeparator(const QByteArray& folder);

} // namespace tq
