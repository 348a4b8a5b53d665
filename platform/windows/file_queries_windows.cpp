// Single files by path: whether they are there, their time, their bytes.
#include "platform/file_system.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/whole_file.h"
#include "platform/windows/wide_path.h"

namespace tq::fs {

// Starts at the handle's current position, not at the start of the file, and leaves the handle
// open for its owner. An error part way gives the failure alone; the bytes already read are
// dropped.
Result<QByteArray> windows::readToEnd(HANDLE file) {
    QByteArray data;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buf, sizeof buf, &got, nullptr))
            return lastFailure();
        // Success with zero bytes marks the end, so an empty file gives an empty array, not a
        // failure.
        if (got == 0)
            return data;
        // Only the first `got` bytes are fresh: 70000 bytes may come as 65536, then 4464.
        data.append(buf, got);
    }
}

using windows::lastFailure;
using windows::notAllowedHere;

bool folderExists(const QByteArray& path) {
    DWORD a = 0;
    // False also when the attributes cannot be had, so false here and from fileExists does not
    // prove the name is free.
    return windows::attributesOf(path, a) && windows::isFolder(a);
}

bool fileExists(const QByteArray& path) {
    DWORD a = 0;
    return windows::attributesOf(path, a) && !windows::isFolder(a);
}

bool deleteFile(const QByteArray& path) {
    std::wstring p;
    // DeleteFileW removes no folders and refuses read-only files.
    return windows::widePath(path, p) && ::DeleteFileW(p.c_str());
}

Result<UtcTime> lastWriteTime(const QByteArray& path) {
    const QString message =
        QStringLiteral("Cannot read the last-write time of \"%1\"").arg(QString::fromUtf8(path));
    std::wstring p;
    if (!windows::widePath(path, p))
        return notAllowedHere(message);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data))
        return lastFailure(message);
    return utcFromNs(windows::nanoseconds(data.ftLastWriteTime));
}

Result<QByteArray> readWholeFile(const QByteArray& path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return notAllowedHere();
    // OPEN_EXISTING makes a missing file a failure instead of creating it.
    const windows::UniqueHandle file(::CreateFileW(p.c_str(), GENERIC_READ, windows::kShareAll,
                                                   nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return lastFailure();
    return windows::readToEnd(file.get());
}

} // namespace tq::fs
