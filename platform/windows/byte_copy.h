#pragma once
// Bytes from one handle to another.
#include <cstdint>
#include <windows.h>

namespace tq::fs::windows {

bool writeAll(HANDLE file, const char* data, std::int64_t size);

// Everything from `in`'s position to its end, at `out`'s position.
bool copyBytes(HANDLE in, HANDLE out);

} // namespace tq::fs::windows
