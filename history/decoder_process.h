#pragma once
// The decoding process as the history starts it: one process per picture,
// ended when it runs past its time; an answer that does not hold together
// counts as a crash.
#include "history/copy_maker.h"
#include "history/decode_limits.h"

#include <QString>
#include <functional>

namespace tq {

// What makes a picture's copies: the decoding process, or in tests a stand-in.
using Decoder = std::function<MadeCopies(const QByteArray& jpeg, CopySizes sizes)>;

inline constexpr char kDecoderProgramName[] = "tq-history-decoder";

// The decoding process `program`, given `timeoutMs` for each picture.
Decoder processDecoder(const QString& program, int timeoutMs = kDecodeMilliseconds);

// The decoding process beside the running program.
QString decoderProgramBesideThis();

} // namespace tq
