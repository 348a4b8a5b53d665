#pragma once
// The decode path: one picture's bytes to its two copies for the history, a
// web-sized picture and a thumbnail, turned as the camera was held, with no
// EXIF (the camera's position and serial number stay home). Everything the
// header claims is held to the limits before a pixel is decoded. Runs in the
// decoding process; the fuzz target calls it directly.
#include "history/picture_fault.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tq {

struct CopySizes {
    int pictureWidth{1280}; // longest side; 0: the picture's own
    int thumbnailWidth{240};
};

struct MadeCopies {
    PictureFault fault{PictureFault::None};
    QString detail; // the decoder's own words, where it has them
    QByteArray picture;
    QByteArray thumbnail;
    bool ok() const { return fault == PictureFault::None; }
};

MadeCopies makeCopies(QByteArrayView jpeg, CopySizes sizes);

} // namespace tq
