// libFuzzer target of the decode path: whatever the bytes, makeCopies ends
// with copies or a fault, within the limits, and the parent's reading of a
// decoder's answer holds.
#include "history/copy_maker.h"
#include "history/decoder_protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tq::MadeCopies made = tq::makeCopies(bytes, {64, 16});
    if (made.ok() == (made.picture.isEmpty() || made.thumbnail.isEmpty()))
        __builtin_trap();
    (void)tq::readAnswer(bytes);
    return 0;
}
