#pragma once
// A decoded picture, three bytes a pixel, and what the copies need of it:
// made smaller, and turned as its camera was held.
#include <vector>

namespace tq {

struct RgbPicture {
    int width{0};
    int height{0};
    std::vector<unsigned char> pixels; // rows top to bottom, R G B
};

// The picture with its longest side `longSide` (never larger than it is),
// each pixel the mean of those it covers.
RgbPicture shrunk(const RgbPicture& in, int longSide);

// As EXIF's orientation 1 to 8 says it is to be shown.
RgbPicture oriented(RgbPicture in, int orientation);

} // namespace tq
