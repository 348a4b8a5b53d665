#pragma once
// Whether a file's bytes make a JPEG picture from its start to its end
// marker, read through a callback so that any file service can ask.
#include <cstdint>
#include <functional>

namespace tq {

enum class JpegShape {
    NotJpeg,    // does not start with the start-of-image marker
    Whole,      // its segments lead to the picture data, which reaches the end marker
    Unfinished, // a JPEG's start without its end: cut short
};

// `read(offset, buffer, count)` fills `count` bytes at `offset`; false when it cannot.
using ReadAt = std::function<bool(std::int64_t, unsigned char*, int)>;

JpegShape jpegShape(std::int64_t size, const ReadAt& read);

} // namespace tq
