#pragma once
// What goes through the decoding process's pipes: the sizes and the picture
// in, the copies or the fault out. Lengths are little-endian 32 bits, and an
// answer is checked against what it says it holds.
#include "history/copy_maker.h"

#include <QByteArray>
#include <optional>

namespace tq {

QByteArray requestBytes(CopySizes sizes, QByteArrayView jpeg);
// The sizes; `jpeg` the rest. std::nullopt for a request too short.
std::optional<CopySizes> readRequest(QByteArrayView request, QByteArrayView& jpeg);

QByteArray answerBytes(const MadeCopies& made);
// std::nullopt for an answer that does not hold together.
std::optional<MadeCopies> readAnswer(QByteArrayView answer);

} // namespace tq
