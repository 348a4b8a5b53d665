#pragma once

inline constexpr int kMaxArr = 13; // highest stream index; 14 streams
inline constexpr char ver[] = "7 Feb 14 (a)";
inline constexpr char kIniFileName[] = "QM57ini.txt";
inline constexpr char kWhereOldFilesGo[] = "Older\\"; // the sweep sub-folder of a stream
