// Writes files the way an uploader on Windows does: opened for writing with
// only reading shared, written in pieces, closed.
//   tq-writer piece SOURCE TARGET PIECES PAUSE_MS
//       copies SOURCE into TARGET in PIECES pieces with pauses between,
//       printing "open" once the file is open and "closed" at the end
//   tq-writer uploads FOLDER COUNT
//       writes COUNT files "up<n>.jpg" (each a copy of FOLDER\..\source.jpg)
//       and prints "refused <n>": the opens that failed
//   tq-writer reupload SOURCE TARGET none|read
//       writes SOURCE over the existing TARGET, opened sharing nothing (as an
//       FTP server on Windows does) or only reading: half of it, then "open",
//       the rest once a line comes on its input, then "closed"
//   tq-writer rewrites SOURCE TARGET COUNT PAUSE_MS
//       opens the existing TARGET alone COUNT times, each time writing SOURCE
//       over it in two pieces, closing it and pausing; prints "refused <n>":
//       the opens that failed (each is not tried again)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::wstring wide(const char* s) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    w.resize(size_t(n - 1));
    return w;
}

std::vector<char> readAll(const std::wstring& path) {
    std::vector<char> data;
    const HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0)
        data.insert(data.end(), buf, buf + got);
    ::CloseHandle(f);
    return data;
}

HANDLE openForUpload(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Asks for the file alone: any other handle with access to its data makes
// this fail with a sharing violation.
HANDLE openAlone(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writePiece(HANDLE f, const char* data, DWORD size) {
    DWORD written = 0;
    return ::WriteFile(f, data, size, &written, nullptr) && written == size;
}

int piece(const char* source, const char* target, int pieces, int pauseMs) {
    const std::vector<char> data = readAll(wide(source));
    const HANDLE f = openForUpload(wide(target));
    if (data.empty() || f == INVALID_HANDLE_VALUE)
        return 1;
    std::printf("open\n");
    std::fflush(stdout);
    const size_t step = (data.size() + size_t(pieces) - 1) / size_t(pieces);
    for (size_t at = 0; at < data.size(); at += step) {
        const size_t n = at + step > data.size() ? data.size() - at : step;
        if (!writePiece(f, data.data() + at, DWORD(n)))
            return 1;
        ::Sleep(DWORD(pauseMs));
    }
    ::CloseHandle(f);
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}

int uploads(const char* folder, int count) {
    const std::wstring dir = wide(folder);
    const std::vector<char> data = readAll(dir + L"\\..\\source.jpg");
    if (data.empty())
        return 1;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = dir + L"\\up" + std::to_wstring(i) + L".jpg";
        const HANDLE f = openForUpload(name);
        if (f == INVALID_HANDLE_VALUE) {
            ++refused;
            continue;
        }
        const DWORD half = DWORD(data.size() / 2);
        writePiece(f, data.data(), half);
        ::Sleep(1);
        writePiece(f, data.data() + half, DWORD(data.size()) - half);
        ::CloseHandle(f);
        ::Sleep(5);
    }
    std::printf("refused %d\n", refused);
    return 0;
}

int reupload(const char* source, const char* target, const std::string& share) {
    const std::vector<char> data = readAll(wide(source));
    if (data.empty() || (share != "none" && share != "read"))
        return 1;
    // A reader may hold it for a moment; what matters is what follows.
    HANDLE f = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 3000 && f == INVALID_HANDLE_VALUE; ++attempt) {
        f = ::CreateFileW(wide(target).c_str(), GENERIC_WRITE,
                          share == "read" ? FILE_SHARE_READ : 0, nullptr, TRUNCATE_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            ::Sleep(10);
    }
    const DWORD half = DWORD(data.size() / 2);
    if (f == INVALID_HANDLE_VALUE || !writePiece(f, data.data(), half))
        return 1;
    std::printf("open\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin) ||
        !writePiece(f, data.data() + half, DWORD(data.size()) - half))
        return 1;
    ::CloseHandle(f);
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}

int rewrites(const char* source, const char* target, int count, int pauseMs) {
    const std::vector<char> data = readAll(wide(source));
    if (data.empty())
        return 1;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const HANDLE f = openAlone(wide(target));
        if (f == INVALID_HANDLE_VALUE) {
            if (::GetLastError() != ERROR_SHARING_VIOLATION)
                return 1;
            ++refused;
        } else {
            const DWORD half = DWORD(data.size() / 2);
            writePiece(f, data.data(), half);
            ::Sleep(1);
            writePiece(f, data.data() + half, DWORD(data.size()) - half);
            ::CloseHandle(f);
        }
        ::Sleep(DWORD(pauseMs));
    }
    std::printf("refused %d\n", refused);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "piece" && argc == 6)
        return piece(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "uploads" && argc == 4)
        return uploads(argv[2], std::atoi(argv[3]));
    if (mode == "reupload" && argc == 5)
        return reupload(argv[2], argv[3], argv[4]);
    if (mode == "rewrites" && argc == 6)
        return rewrites(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: tq-writer piece SOURCE TARGET PIECES PAUSE_MS | "
                         "uploads FOLDER COUNT | reupload SOURCE TARGET none|read | "
                         "rewrites SOURCE TARGET COUNT PAUSE_MS\n");
    return 2;
}
