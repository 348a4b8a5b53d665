// Folders opened once: their listing, and moves of their entries.
#include "platform/file_system.h"
#include "platform/picture_verdict.h"
#include "platform/wildcard.h"
#include "platform/windows/byte_copy.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/source_file.h"
#include "platform/windows/system_error.h"
#include "platform/windows/temporary_file.h"
#include "platform/windows/wide_path.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tq::fs {
namespace {

using windows::FileState;
using windows::isAFolder;
using windows::isFolder;
using windows::isLink;
using windows::lastFailure;
using windows::notAFolder;
using windows::notAllowedHere;
using windows::notOpen;
using windows::pathOf;
using windows::resolveBeside;
using windows::withSlash;

// Works on one folder held open by handle, asking afresh where it is before each listing or move,
// so a renamed folder is still found. The two public moves resolve their destination beside that
// folder and hand over to moveTo, which opens the listed file, checks that it is still what was
// listed and at rest, and renames it through its handle. Across volumes it copies to a temporary
// file instead and then deletes the original. The constructor leaves either a handle or a failure
// in m_opened, and every other operation checks the handle first.
DirEntry entryOf(const WIN32_FIND_DATAW& data) {
    const std::int64_t ns = windows::nanoseconds(data.ftLastWriteTime);
    // Links are asked about first because a junction carries the folder attribute too; as Other it
    // is refused by moveTo.
    EntryKind kind = isLink(data.dwFileAttributes)     ? EntryKind::Other
                     : isFolder(data.dwFileAttributes) ? EntryKind::Folder
                                                       : EntryKind::Regular;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening before the
    // shift keeps the high half.
    return DirEntry{windows::utf8Name(data.cFileName),
                    windows::seconds(ns),
                    ns,
                    (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                    kind,
                    std::nullopt}; // the listing tells no change time
}

} // namespace

Folder::Folder(const QByteArray& path) : m_path(path) {
    std::wstring p;
    if (!windows::widePath(path, p)) {
        m_opened = notAllowedHere();
        return;
    }
    const HANDLE h = windows::openFolderHandle(p);
    if (h == INVALID_HANDLE_VALUE)
        m_opened = windows::lastFailure();
    else
        m_handle = std::make_unique<FolderHandle>(h);
}

// Defined here, where FolderHandle is complete, as destroying the owned handle requires.
Folder::~Folder() = default;

// An empty list may also mean that the folder is not open or could not be read. Entries keep the
// order the system gives them.
std::vector<DirEntry> Folder::list(const QByteArray& pattern) const {
    std::vector<DirEntry> entries;
    if (!m_handle)
        return entries;
    windows::forEachEntry(pathOf(m_handle->get(), m_path), [&](const WIN32_FIND_DATAW& d) {
        if (!windows::listed(d.dwFileAttributes))
            return;
        DirEntry e = entryOf(d);
        if (wildcardMatch(pattern, e.name))
            entries.push_back(std::move(e));
    });
    return entries;
}

Status Folder::moveEntry(const DirEntry& entry, const QByteArray& destination, UtcTime now) const {
    if (!m_handle)
        return notOpen();
    std::wstring d;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), destination, d))
        return notAllowedHere();
    // The folder part keeps its slash, so "D:\done\a.jpg" splits into "D:\done\" and "a.jpg". A
    // destination ending in a slash leaves no name, which moveTo refuses.
    const std::wstring dir = windows::folderOf(d);
    return moveTo(entry, dir, d.substr(dir.size()), now);
}

Status Folder::moveInto(const DirEntry& entry, const QByteArray& folder, UtcTime now) const {
    if (!m_handle)
        return notOpen();
    std::wstring dir, name;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), folder, dir) ||
        !windows::wideName(entry.name, name))
        return notAllowedHere();
    // The entry keeps its own name; the slash is needed because moveTo joins folder and name as
    // they are.
    return moveTo(entry, withSlash(dir), name, now);
}

Status Folder::moveTo(const DirEntry& entry, const NativeString& destDir,
                      const NativeString& destName, UtcTime now) const {
    std::wstring n;
    if (!m_handle)
        return notOpen();
    // A folder gets its own failure; links and other kinds are simply not allowed.
    if (entry.kind != EntryKind::Regular)
        return entry.kind == EntryKind::Folder ? isAFolder() : notAllowedHere();
    if (!windows::wideName(entry.name, n) || destName.empty())
        return notAllowedHere();
    const DWORD destAttributes = ::GetFileAttributesW(destDir.c_str());
    if (destAttributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    if (!isFolder(destAttributes))
        return notAFolder();
    const std::wstring from = pathOf(m_handle->get(), m_path) + n;
    const std::wstring to = destDir + destName;
    // Deleting rights for the rename; a writer that shares no deleting
    // makes this open fail, which tells that it is at work.
    windows::OpenSource source;
    if (auto opened = windows::openSource(from, source, GENERIC_READ | DELETE); !opened)
        return opened.failure().why == Why::BeingWritten ? refusal(Verdict::BeingWritten) : opened;
    windows::HandleProbe probe(source.file.get());
    // A file long at rest need only match its listing; a more recent one goes through the closer
    // checks of beforeRename.
    if (quietFor(entry.mtimeNs, now, kSettledSeconds)) {
        if (!sameAsListed(windows::versionOf(source.state), entry))
            return refusal(Verdict::BeingWritten);
    } else if (const Verdict v = beforeRename(probe, entry, now); v != Verdict::Take) {
        return refusal(v);
    }
    // Renamed through the handle: the very file looked at moves, whatever
    // took its name meanwhile.
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    // The structure ends in a one-character name, so the path needs room beyond it: 20 characters
    // add 40 bytes. The vector's zero fill leaves a terminator after the copied path.
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    // Counted in bytes, without the terminator: 40 for 20 characters.
    rename->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    if (::SetFileInformationByHandle(source.file.get(), FileRenameInfo, rename, DWORD(info.size())))
        return {};
    // Only a destination on another volume goes on to the copy; any other error ends the move with
    // the source in place.
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE)
        return lastFailure();
    // Another volume: the copy lands whole, with the picture's time, before
    // the original goes, and only while it is the file copied.
    const FileVersion before = windows::versionOf(source.state);
    if (const Verdict v = beforeCopy(probe, before, now, Purpose::MoveAcross); v != Verdict::Take)
        return refusal(v);
    windows::TempFile tmp;
    // Made in the destination folder, so that the last step is a rename within one volume and no
    // half-written file appears under the final name.
    if (!tmp.create(destDir, destName))
        return lastFailure();
    const FILETIME written = windows::fileTime(source.state.mtimeNs);
    if (!windows::copyBytes(source.file.get(), tmp.handle()) ||
        !::SetFileTime(tmp.handle(), nullptr, nullptr, &written))
        return lastFailure();
    windows::HandleProbe copy(tmp.handle());
    if (const Verdict v = afterCopy(probe, before, copy, now, Purpose::MoveAcross);
        v != Verdict::Take)
        return refusal(v);
    // The change time also moves when a writer puts the old modification time back, so it is
    // compared once more just before the copy takes its place.
    FileState current;
    if (!windows::stateOf(source.file.get(), current) || current.ctimeNs != source.state.ctimeNs)
        return refusal(Verdict::BeingWritten);
    if (!tmp.close() || !::MoveFileExW(tmp.path().c_str(), to.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastFailure();
    tmp.committed();
    // The original goes once its handle closes. If marking it fails, the finished copy stays
    // beside it and the failure is returned.
    FILE_DISPOSITION_INFO gone{TRUE};
    return ::SetFileInformationByHandle(source.file.get(), FileDispositionInfo, &gone, sizeof gone)
               ? Status{}
               : lastFailure();
}

// Resolves the path just as moveInto does, so both speak of the same folder. A link to a folder
// passes, since only the folder attribute is asked.
Status Folder::checkFolder(const QByteArray& path) const {
    if (!m_handle)
        return notOpen();
    std::wstring p;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), path, p))
        return notAllowedHere();
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    return isFolder(attributes) ? Status{} : notAFolder();
}

} // namespace tq::fs
