/*
 * Words a PictureFault as one sentence: why gives the reason with the limits filled in, and
 * pictureFaultSentence adds the stream, the path and an optional detail.
 */
#include "history/picture_fault.h"
#include "history/decode_limits.h"

namespace tq {
namespace {

QString why(PictureFault fault) {
    // There is no default label, so a compiler can warn when a new fault has no text here.
    switch (fault) {
    case PictureFault::None:
        return {};
    case PictureFault::TooManyBytes:
        // Integer division: a limit that is not a whole number of MB would be shown rounded down.
        return QStringLiteral("it is larger than %1 MB").arg(kMaxPictureBytes / 1'048'576);
    case PictureFault::NotJpeg:
        return QStringLiteral("it is not a JPEG picture");
    case PictureFault::TooLarge:
        return QStringLiteral("its header names more than %1 x %2 or %3 million pixels")
            .arg(kMaxSide)
            .arg(kMaxSide)
            .arg(kMaxPixels / 1'000'000);
    case PictureFault::TooManyScans:
        return QStringLiteral("it is drawn in more than %1 scans").arg(kMaxScans);
    case PictureFault::Damaged:
        return QStringLiteral("it is cut short or damaged");
    case PictureFault::DecoderFailed:
        return QStringLiteral("the decoder failed on it");
    case PictureFault::DecoderCrashed:
        return QStringLiteral("the decoding process ended on it without an answer");
    case PictureFault::DecoderTimedOut:
        return QStringLiteral("decoding it took longer than %1 seconds")
            .arg(kDecodeMilliseconds / 1000);
    case PictureFault::DecoderMissing:
        return QStringLiteral("the decoding process could not be started");
    case PictureFault::Unreadable:
        return QStringLiteral("it cannot be read");
    }
    return {};
}

} // namespace

QString pictureFaultSentence(int stream, const QByteArray& path, PictureFault fault,
                             const QString& detail) {
    // stream counts from 0 and is shown from 1. The path and the reason go in through one arg
    // call, so a path that contains %3 is not itself filled in.
    QString text = QStringLiteral("Stream %1: %2 has no copies in the history: %3")
                       .arg(stream + 1)
                       .arg(QString::fromUtf8(path), why(fault));
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text + u'.';
}

} // namespace tq
