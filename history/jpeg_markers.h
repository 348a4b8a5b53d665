#pragma once
// What a JPEG's markers tell before it is decoded: how its camera held it,
// and how many scans draw it. One pass over the bytes, bounded by them.
#include <QByteArrayView>

namespace tq {

struct JpegMarkers {
    bool jpeg{false};   // starts with the start-of-image marker
    bool frame{false};  // a frame header comes before the first scan
    int orientation{1}; // EXIF's 1 to 8
    int scans{0};
};

// Stops counting past `maxScans`: the picture is refused by then.
JpegMarkers readJpegMarkers(QByteArrayView jpeg, int maxScans);

} // namespace tq
