#include "platform/windows/replace_site_windows.h"
#include "platform/careful_replace.h"
#include "platform/file_system.h"
#include "platform/save_bytes.h"
#include "platform/windows/byte_copy.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

namespace tq::fs::windows {
namespace {

// How long a page held open by a web server (without delete sharing) is
// waited for before it is written in place.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplacePauseMs = 50;

bool busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_USER_MAPPED_FILE;
}

// A file marked read-only was so marked on purpose.
Status writableFile(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return failure(ERROR_ACCESS_DENIED);
    if (isFolder(attributes))
        return isAFolder();
    // What the file's security allows this user; a sharing conflict is a
    // web server reading it, which the replacement waits for.
    const UniqueHandle probe(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.valid() && ::GetLastError() != ERROR_SHARING_VIOLATION)
        return lastFailure();
    return {};
}

// Its names, through an open that asks for attributes alone and so takes
// no part in sharing.
std::optional<DWORD> linksOf(const std::wstring& path) {
    const UniqueHandle h(
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info))
        return std::nullopt;
    return info.nNumberOfLinks;
}

} // namespace

Status ReplaceSiteWindows::find(const QByteArray& path) {
    if (!widePath(path, m_path))
        return notAllowedHere();
    m_folder = folderOf(m_path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    m_exists = ::GetFileAttributesExW(m_path.c_str(), GetFileExInfoStandard, &data);
    if (!m_exists && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return lastFailure();
    if (m_exists) {
        m_attributes = data.dwFileAttributes;
        m_links = linksOf(m_path);
    }
    return {};
}

bool ReplaceSiteWindows::replacedWhole() const {
    return !m_exists || isLink(m_attributes);
}

Status ReplaceSiteWindows::checkWritable() const {
    return writableFile(m_path, m_attributes);
}

Status ReplaceSiteWindows::createTemporary() {
    return m_tmp.create(m_folder, m_path.substr(m_folder.size())) ? Status{} : lastFailure();
}

Status ReplaceSiteWindows::closeTemporary(bool flush) {
    if (flush && !::FlushFileBuffers(m_tmp.handle()))
        return lastFailure();
    if (!m_tmp.close())
        return lastFailure();
    return {};
}

// A rename over the old file. ReplaceFileW would keep its security as
// well, but leaves backup files behind where it cannot finish (under wine at
// every call); the new file takes the folder's inherited permissions and the
// old file's attributes.
bool ReplaceSiteWindows::replace() {
    const DWORD attributes = ::GetFileAttributesW(m_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !isLink(attributes))
        ::SetFileAttributesW(m_tmp.path().c_str(),
                             attributes &
                                 (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    return ::MoveFileExW(m_tmp.path().c_str(), m_path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

Status ReplaceSiteWindows::renameOver(bool) {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (attempt > 0)
            ::Sleep(kReplacePauseMs);
        if (replace()) {
            m_tmp.committed();
            return {};
        }
        error = ::GetLastError();
        if (!busy(error))
            break;
    }
    return failure(error);
}

Status ReplaceSiteWindows::openInPlace() {
    return notAllowedHere();
}

Status ReplaceSiteWindows::finishInPlace(bool) {
    return notAllowedHere();
}

bool ReplaceSiteWindows::heldByReader(const Failure& renameFailed) const {
    return busy(DWORD(renameFailed.code));
}

// A reader that shares no deleting keeps the name; one that shares writing
// lets the content change under it.
Status ReplaceSiteWindows::openTargetToWrite() {
    m_target.reset(::CreateFileW(m_path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return m_target.valid() ? Status{} : lastFailure();
}

Status ReplaceSiteWindows::copyTemporaryIntoTarget() {
    const UniqueHandle source(::CreateFileW(m_tmp.path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!source.valid() || !copyBytes(source.get(), m_target.get()) ||
        !::SetEndOfFile(m_target.get()) || !m_target.close())
        return lastFailure();
    return {};
}

} // namespace tq::fs::windows

namespace tq::fs {

Status saveLines(const QByteArray& path, const QByteArrayList& lines, Durability durability) {
    return saveBytes(path, linesText(lines), durability);
}

Status saveBytes(const QByteArray& path, QByteArrayView data, Durability durability) {
    windows::ReplaceSiteWindows site;
    CarefulReplacement out(path, site);
    if (auto opened = out.open(path); !opened)
        return opened;
    if (!windows::writeAll(site.handle(), data.constData(), data.size()))
        return windows::lastFailure(streamWriteError());
    return out.commit(durability == Durability::AtomicAndFlushed);
}

Status makeFolder(const QByteArray& path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return windows::notAllowedHere();
    if (::CreateDirectoryW(p.c_str(), nullptr))
        return {};
    const Failure made = windows::lastFailure();
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (made.code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    return made;
}

Status checkWritable(const QByteArray& path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return windows::notAllowedHere();
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        return windows::failure(error);
    }
    if (windows::isLink(attributes))
        return {}; // the link itself is replaced
    return windows::writableFile(p, attributes);
}

} // namespace tq::fs
