#pragma once
// Why a picture gave no copies: each kind told once, in one sentence.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tq {

enum class PictureFault : std::uint8_t {
    None,
    TooManyBytes,   // the file is larger than any picture the history takes
    NotJpeg,        // no JPEG's start, or no frame before its picture data
    TooLarge,       // its header names more pixels than the limits allow
    TooManyScans,   // a progressive picture in more scans than the limits allow
    Damaged,        // the decoder stopped on it: cut short or corrupt
    DecoderFailed,  // the decoder itself failed (memory, its own error)
    DecoderCrashed, // the decoding process ended without an answer
    DecoderTimedOut,
    DecoderMissing, // the decoding process could not be started
    Unreadable,     // the file could not be read
};

// "Stream 2: <path> has no copies in the history: <why>."
QString pictureFaultSentence(int stream, const QByteArray& path, PictureFault fault,
                             const QString& detail);

} // namespace tq
