/*
 * Builds the Failure values for the Windows file code along two paths. Win32 errors go through
 * failure(), which takes the system's text and sorts out sharing and lock violations; the
 * program's own refusals go through refused(), with fixed text and Why::System.
 */
#include "platform/windows/system_error.h"
#include "platform/missing_file.h"

namespace tq::fs::windows {
namespace {

Failure refused(const char* text, const QString& message = {}, DWORD error = 0) {
    return Failure{message, QString::fromLatin1(text), Why::System, int(error)};
}

} // namespace

QString systemText(DWORD error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
    // the cast and the LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("Windows error %1").arg(error);
    if (buffer)
        ::LocalFree(buffer);
    // trimmed() has already removed the line break that ends system messages, so a final full stop
    // is now the last character.
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

Failure failure(DWORD error, const QString& message) {
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    return Failure{message, systemText(error), held ? Why::BeingWritten : Why::System, int(error)};
}

Failure lastFailure(const QString& message) {
    // Call this straight after the failing call, as another system call may replace the last
    // error.
    return failure(::GetLastError(), message);
}

Failure notAllowedHere(const QString& message) {
    return refused("Invalid argument", message);
}

Failure isAFolder() {
    return refused("Is a directory");
}

Failure notAFolder() {
    return refused("Not a directory");
}

Failure notOpen() {
    return refused("Bad file descriptor");
}

Failure missing() {
    return refused("No such file or directory", {}, ERROR_FILE_NOT_FOUND);
}

} // namespace tq::fs::windows

namespace tq::fs {

Failure missingFile() {
    return windows::missing();
}

} // namespace tq::fs
