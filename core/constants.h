#pragma once
#include <QByteArray>

inline constexpr int kMaxStreams = 14;
inline constexpr int kMaxArr = kMaxStreams - 1; // highest stream index
inline constexpr char ver[] = "7 Feb 14 (a)";
inline constexpr char kIniFileName[] = "QM57ini.txt";
// The stream folders' pictures; letter case does not matter.
inline constexpr char kPictureFilter[] = "*.jpg";
// The sweep sub-folder of every stream folder, with its separator.
inline constexpr char kWhereOldFilesGo[] = "Older\\";

namespace tq {
// The scratch copy of stream `index` (0-based): "TmpImg01.jpg" ... "TmpImg14.jpg".
QByteArray scratchFileName(int index);
} // namespace tq
