#pragma once
// What a picture's header may ask of the decoder, whatever it says: checked
// before a pixel is decoded.
#include <cstdint>

namespace tq {

inline constexpr std::int64_t kMaxPictureBytes = 48 * 1'048'576;
inline constexpr int kMaxSide = 16'384;
// 64 megapixels: a progressive picture's coefficients at 4:4:4 stay within
// the decoding process's memory.
inline constexpr std::int64_t kMaxPixels = 64'000'000;
// Real cameras write one scan, or ten or so progressive ones; a picture
// built to be slow brings thousands.
inline constexpr int kMaxScans = 64;
// The decoding process's address space and its time.
inline constexpr std::uint64_t kDecoderMemoryBytes = 1024ull * 1'048'576;
inline constexpr int kDecoderCpuSeconds = 20;
inline constexpr int kDecodeMilliseconds = 30'000;

} // namespace tq
