// tq-history-decoder: one picture from standard input to its copies on
// standard output, shut in before it reads a byte (see confined_process.h).
// Whatever the picture does to it, it costs that picture's copies alone.
#include "history/decode_limits.h"
#include "history/decoder_protocol.h"
#include "platform/confined_process.h"

int main() {
    if (!tq::confined::confine(tq::kDecoderMemoryBytes, tq::kDecoderCpuSeconds))
        return 2;
    const tq::Result<QByteArray> request = tq::confined::readInput(tq::kMaxPictureBytes + 8);
    tq::MadeCopies made;
    QByteArrayView jpeg;
    if (!request)
        made.fault = tq::PictureFault::TooManyBytes;
    else if (const auto sizes = tq::readRequest(*request, jpeg))
        made = tq::makeCopies(jpeg, *sizes);
    else
        return 3;
    return tq::confined::writeOutput(tq::answerBytes(made)) ? 0 : 4;
}
