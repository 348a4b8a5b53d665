#pragma once
// The camera's orientation tag (0x0112) from an APP1 Exif segment's TIFF
// data, read within its bounds and nothing else of it.
#include <QByteArrayView>

namespace tq {

// 1 to 8 as EXIF numbers them; 1 (as taken) when the tag is missing,
// unreadable or out of range. `tiff` starts at the TIFF header.
int exifOrientation(QByteArrayView tiff);

} // namespace tq
