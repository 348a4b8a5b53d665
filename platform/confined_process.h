#pragma once
// A process that works on hostile bytes shut in before it looks at them: from
// confine() on it may only read its standard input, write its standard
// output, take memory and end. Anything else ends it at once.
#include "platform/result.h"

#include <QByteArray>
#include <cstdint>

namespace tq::confined {

// Shuts the process in, within `memoryBytes` of address space and
// `cpuSeconds` of processor time.
Status confine(std::uint64_t memoryBytes, int cpuSeconds);

// Standard input to its end; a failure past `maxBytes`.
Result<QByteArray> readInput(std::int64_t maxBytes);

Status writeOutput(const QByteArray& bytes);

} // namespace tq::confined
