/*
 * Turns one JPEG's bytes into two JPEG copies, or into a fault with its detail. The markers are
 * walked first, then TurboJPEG reads the header, and pixels are decoded only once both have passed
 * the limits. The decoded picture is shrunk and turned, the thumbnail is shrunk from that result,
 * and both are encoded from bare pixels, so the source's metadata is left behind. No state
 * outlives a call.
 */
#include "history/copy_maker.h"
#include "history/decode_limits.h"
#include "history/jpeg_markers.h"
#include "history/rgb_picture.h"
#include "platform/result.h"

#include <algorithm>
#include <memory>
#include <turbojpeg.h>

namespace tq {
namespace {

constexpr int kPictureQuality = 82;
constexpr int kThumbnailQuality = 75;

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

MadeCopies failed(PictureFault fault, QString detail = {}) {
    MadeCopies m;
    m.fault = fault;
    m.detail = std::move(detail);
    return m;
}

QString tjText(void* handle) {
    return QString::fromLocal8Bit(tjGetErrorStr2(handle));
}

// The smallest of the decoder's DCT scales (1/8, 1/4, 1/2, 1) at which the
// longest side still reaches `longSide`.
tjscalingfactor scaleFor(int width, int height, int longSide) {
    tjscalingfactor best{1, 1};
    const int longest = std::max(width, height);
    if (longSide <= 0)
        return best;
    // The test rounds up as TJSCALED does. For 4000 x 3000 and a `longSide` of 1280 the longest
    // side would be 500 at 1/8, 1000 at 1/4 and 2000 at 1/2, so 1/2 is chosen; where even 1/2
    // falls short, the picture is decoded at full size.
    for (const int d : {8, 4, 2})
        if ((longest + d - 1) / d >= longSide) {
            best = {1, d};
            break;
        }
    return best;
}

Result<QByteArray> encode(void* compressor, const RgbPicture& p, int quality) {
    // Starting from null lets TurboJPEG allocate the buffer itself, so it is released with tjFree
    // on either way out, after its bytes have been copied into the QByteArray.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor, p.pixels.data(), p.width, 0, p.height, TJPF_RGB, &out, &size,
                    TJSAMP_420, quality, 0) != 0) {
        tjFree(out);
        return Failure{tjText(compressor), {}, Why::System, 0};
    }
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    return bytes;
}

} // namespace

MadeCopies makeCopies(QByteArrayView jpeg, CopySizes sizes) {
    if (jpeg.size() > kMaxPictureBytes)
        return failed(PictureFault::TooManyBytes);
    const JpegMarkers markers = readJpegMarkers(jpeg, kMaxScans);
    if (!markers.jpeg || !markers.frame)
        return failed(PictureFault::NotJpeg);
    if (markers.scans > kMaxScans)
        return failed(PictureFault::TooManyScans);
    if (markers.scans == 0)
        return failed(PictureFault::Damaged, QStringLiteral("no picture data"));

    TjHandle decoder(tjInitDecompress());
    TjHandle encoder(tjInitCompress());
    if (!decoder || !encoder)
        return failed(PictureFault::DecoderFailed, tjText(nullptr));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(decoder.get(), bytes, (unsigned long)jpeg.size(), &width, &height,
                            &subsampling, &colourspace) != 0)
        return failed(PictureFault::Damaged, tjText(decoder.get()));
    // Both limits are needed: 16384 x 16384 passes the side limit but has about 268 million
    // pixels, over the 64 million allowed.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        std::int64_t(width) * height > kMaxPixels)
        return failed(PictureFault::TooLarge, QStringLiteral("%1 x %2").arg(width).arg(height));

    // One decode serves both copies, so its scale must satisfy the longer of the two sides asked
    // for.
    const int pictureSide = sizes.pictureWidth > 0 ? sizes.pictureWidth : std::max(width, height);
    const tjscalingfactor scale =
        scaleFor(width, height, std::max(pictureSide, sizes.thumbnailWidth));
    RgbPicture decoded;
    decoded.width = TJSCALED(width, scale);
    decoded.height = TJSCALED(height, scale);
    decoded.pixels.resize(std::size_t(decoded.width) * std::size_t(decoded.height) * 3);
    // A warning (data cut short, a corrupt segment) stops it too: such a
    // picture shows grey where its data went missing.
    if (tjDecompress2(decoder.get(), bytes, (unsigned long)jpeg.size(), decoded.pixels.data(),
                      decoded.width, 0, decoded.height, TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
        return failed(PictureFault::Damaged, tjText(decoder.get()));

    // The copies carry no orientation tag, so the turn is made in the pixels; shrinking first
    // leaves fewer of them to turn.
    const RgbPicture picture = oriented(shrunk(decoded, pictureSide), markers.orientation);
    decoded = {};
    const RgbPicture thumbnail = shrunk(picture, sizes.thumbnailWidth);
    MadeCopies made;
    Result<QByteArray> p = encode(encoder.get(), picture, kPictureQuality);
    Result<QByteArray> t = encode(encoder.get(), thumbnail, kThumbnailQuality);
    if (!p)
        return failed(PictureFault::DecoderFailed, p.failure().message);
    if (!t)
        return failed(PictureFault::DecoderFailed, t.failure().message);
    made.picture = std::move(p).value();
    made.thumbnail = std::move(t).value();
    return made;
}

} // namespace tq
