/*
 * Writes and copies bytes between open handles in bounded pieces, copyBytes passing what it reads
 * to writeAll.
 */
#include "platform/windows/byte_copy.h"

#include <algorithm>
#include <string>

namespace tq::fs::windows {

bool writeAll(HANDLE file, const char* data, std::int64_t size) {
    while (size > 0) {
        // WriteFile counts in 32 bits: 3 GiB goes out as three chunks of 1 GiB if each is written
        // whole.
        const DWORD chunk = DWORD(std::min<std::int64_t>(size, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool copyBytes(HANDLE in, HANDLE out) {
    // Kept per thread between calls.
    static thread_local std::string buffer(size_t(1) << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (!writeAll(out, buffer.data(), got))
            return false;
    }
}

} // namespace tq::fs::windows
