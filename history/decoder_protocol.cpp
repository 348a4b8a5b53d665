/*
 * Packs and unpacks the messages between the history and the decoding process. A request is two
 * 32-bit sizes followed by the picture up to the end; an answer is a fault number followed by
 * detail, picture and thumbnail, each behind its length. The readers take fields off the front of
 * a view, so they must go in the order the writers put them.
 */
#include "history/decoder_protocol.h"

#include <cstdint>

namespace tq {
namespace {

// Lowest byte first: 1280 is written as 00 05 00 00.
void put32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The next 32-bit number, or std::nullopt past the end.
std::optional<std::uint32_t> take32(QByteArrayView& in) {
    if (in.size() < 4)
        return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(in[i])) << (8 * i);
    in = in.sliced(4);
    return v;
}

std::optional<QByteArray> takeBytes(QByteArrayView& in) {
    const auto n = take32(in);
    if (!n || *n > std::uint32_t(in.size()))
        return std::nullopt;
    QByteArray bytes = in.first(qsizetype(*n)).toByteArray();
    in = in.sliced(qsizetype(*n));
    return bytes;
}

} // namespace

QByteArray requestBytes(CopySizes sizes, QByteArrayView jpeg) {
    QByteArray out;
    out.reserve(jpeg.size() + 8);
    put32(out, std::uint32_t(sizes.pictureWidth));
    put32(out, std::uint32_t(sizes.thumbnailWidth));
    out.append(jpeg);
    return out;
}

std::optional<CopySizes> readRequest(QByteArrayView request, QByteArrayView& jpeg) {
    const auto picture = take32(request);
    const auto thumbnail = take32(request);
    // A negative size arrives here as a huge number, -1 as 4294967295, and is refused too.
    if (!picture || !thumbnail || *picture > 65535 || *thumbnail > 65535)
        return std::nullopt;
    // A view into `request`, valid no longer than its bytes.
    jpeg = request;
    return CopySizes{int(*picture), int(*thumbnail)};
}

QByteArray answerBytes(const MadeCopies& made) {
    QByteArray out;
    put32(out, std::uint32_t(made.fault));
    const QByteArray detail = made.detail.toUtf8();
    for (const QByteArray* part : {&detail, &made.picture, &made.thumbnail}) {
        put32(out, std::uint32_t(part->size()));
        out.append(*part);
    }
    return out;
}

std::optional<MadeCopies> readAnswer(QByteArrayView answer) {
    const auto fault = take32(answer);
    if (!fault || *fault > std::uint32_t(PictureFault::Unreadable))
        return std::nullopt;
    MadeCopies made;
    made.fault = PictureFault(*fault);
    const auto detail = takeBytes(answer);
    const auto picture = takeBytes(answer);
    const auto thumbnail = takeBytes(answer);
    // Bytes left over are refused as well as missing ones; the shortest answer, a fault with three
    // empty parts, is 16 bytes.
    if (!detail || !picture || !thumbnail || !answer.isEmpty())
        return std::nullopt;
    if (made.ok() && (picture->isEmpty() || thumbnail->isEmpty()))
        return std::nullopt;
    made.detail = QString::fromUtf8(*detail);
    made.picture = *picture;
    made.thumbnail = *thumbnail;
    return made;
}

} // namespace tq
