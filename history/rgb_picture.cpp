/*
 * Shrinks and turns decoded pictures, relying on pixels to hold width x height x 3 bytes. shrunk
 * has spans decide, for each axis, which source pixels an output pixel averages; oriented looks up
 * one source pixel for each output pixel. Both return the picture as it is when there is nothing
 * to do.
 */
#include "history/rgb_picture.h"

#include <algorithm>
#include <cstdint>

namespace tq {
namespace {

// Source columns (or rows) [from[i], from[i + 1]) make output i.
std::vector<int> spans(int source, int target) {
    // One more entry than outputs, so that the last span has an end. 10 columns into 4 give 0, 2,
    // 5, 7, 10, which are spans of 2, 3, 2 and 3.
    std::vector<int> from(std::size_t(target) + 1);
    for (int i = 0; i <= target; ++i)
        from[std::size_t(i)] = int(std::int64_t(i) * source / target);
    // Moves a boundary that did not advance past the one before it, so no span is empty and no
    // mean divides by zero.
    for (int i = 0; i < target; ++i)
        from[std::size_t(i) + 1] = std::max(from[std::size_t(i) + 1], from[std::size_t(i)] + 1);
    return from;
}

} // namespace

RgbPicture shrunk(const RgbPicture& in, int longSide) {
    const int longest = std::max(in.width, in.height);
    if (longest <= longSide || longSide < 1)
        return in;
    RgbPicture out;
    // 4000 x 3000 with a long side of 1000 gives 1000 x 750. The product is taken in 64 bits
    // against overflow, and the minimum of 1 keeps a flat picture such as 5000 x 2 from ending
    // with no rows.
    out.width = std::max(1, int(std::int64_t(in.width) * longSide / longest));
    out.height = std::max(1, int(std::int64_t(in.height) * longSide / longest));
    const std::vector<int> xs = spans(in.width, out.width), ys = spans(in.height, out.height);
    // Rows first summed across, then down, in 32 bits: at most 16384 x
    // 16384 pixels of 255 each would not fit, but spans are far smaller.
    std::vector<std::uint32_t> row(std::size_t(out.width) * 3);
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    for (int oy = 0; oy < out.height; ++oy) {
        std::fill(row.begin(), row.end(), 0);
        const int y0 = ys[std::size_t(oy)], y1 = ys[std::size_t(oy) + 1];
        for (int y = y0; y < y1; ++y) {
            const unsigned char* src = in.pixels.data() + std::size_t(y) * in.width * 3;
            for (int ox = 0; ox < out.width; ++ox) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (int x = xs[std::size_t(ox)]; x < xs[std::size_t(ox) + 1]; ++x) {
                    r += src[x * 3];
                    g += src[x * 3 + 1];
                    b += src[x * 3 + 2];
                }
                row[std::size_t(ox) * 3] += r;
                row[std::size_t(ox) * 3 + 1] += g;
                row[std::size_t(ox) * 3 + 2] += b;
            }
        }
        unsigned char* dst = out.pixels.data() + std::size_t(oy) * out.width * 3;
        for (int ox = 0; ox < out.width; ++ox) {
            // The number of source pixels summed. Adding half of it before dividing rounds to the
            // nearest value: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2, not 1.
            const std::uint32_t count =
                std::uint32_t(xs[std::size_t(ox) + 1] - xs[std::size_t(ox)]) * (y1 - y0);
            for (int c = 0; c < 3; ++c)
                dst[ox * 3 + c] =
                    (unsigned char)((row[std::size_t(ox) * 3 + c] + count / 2) / count);
        }
    }
    return out;
}

RgbPicture oriented(RgbPicture in, int orientation) {
    if (orientation < 2 || orientation > 8)
        return in;
    const int w = in.width, h = in.height;
    const bool turned = orientation >= 5;
    RgbPicture out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.pixels.resize(in.pixels.size());
    for (int oy = 0; oy < out.height; ++oy)
        for (int ox = 0; ox < out.width; ++ox) {
            // sx, sy is the source pixel shown at ox, oy. For orientation 6 a 3 x 2 picture
            // becomes 2 x 3, and its top left comes from sx 0, sy 1, the old bottom left: a
            // quarter turn clockwise.
            int sx = ox, sy = oy;
            switch (orientation) {
            case 2:
                sx = w - 1 - ox;
                break;
            case 3:
                sx = w - 1 - ox;
                sy = h - 1 - oy;
                break;
            case 4:
                sy = h - 1 - oy;
                break;
            case 5:
                sx = oy;
                sy = ox;
                break;
            case 6:
                sx = oy;
                sy = h - 1 - ox;
                break;
            case 7:
                sx = w - 1 - oy;
                sy = h - 1 - ox;
                break;
            case 8:
                sx = w - 1 - oy;
                sy = ox;
                break;
            }
            const unsigned char* s = in.pixels.data() + (std::size_t(sy) * w + sx) * 3;
            unsigned char* d = out.pixels.data() + (std::size_t(oy) * out.width + ox) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    return out;
}

} // namespace tq
