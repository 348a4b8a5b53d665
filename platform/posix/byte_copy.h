#pragma once
// Bytes from one descriptor to another.
#include <cstddef>

namespace tq::fs::posix {

// Once per process, before anything is written: a write past a file-size
// limit then fails instead of ending the process.
void prepareForWrites();

bool writeAll(int fd, const char* data, std::size_t size);

// Everything from `in`'s position to its end, at `out`'s position.
bool copyBytes(int in, int out);

} // namespace tq::fs::posix
