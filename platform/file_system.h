#pragma once
// File-system services. Paths are the byte strings the program builds; both
// "/" and "\" count as separators. Names are bytes and pass through unchanged.
#include "platform/result.h"
#include "platform/utc_time.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq::fs {

// What an entry is once a link is followed. A link whose owner may not vouch
// for what it names (neither root nor that file's owner) is not followed.
enum class EntryKind { Regular, Folder, Other, Dangling, ForeignLink };

// The file a copy was made from, as it was while its bytes were read.
struct CopiedFacts {
    std::int64_t mtime{0};   // last-write time, seconds since the epoch (UTC)
    std::int64_t mtimeNs{0}; // the same to the nanosecond
    std::int64_t size{0};
};

// What a look at a listed picture tells.
enum class Look {
    Picture,
    Unfinished, // a JPEG cut short, written lately: an upload under way
    GivenUp,    // a JPEG cut short and left so past the settle time: an upload given up
};

struct DirEntry {
    QByteArray name;         // without folder part
    std::int64_t mtime{0};   // last-write time, seconds since the epoch (UTC)
    std::int64_t mtimeNs{0}; // the same to the nanosecond
    std::int64_t size{0};
    EntryKind kind{EntryKind::Regular};
    // When the file's data or attributes last changed, set by the system: a
    // rewrite that puts the old last-write time back still changes it.
    // std::nullopt where the listing does not tell it (Windows).
    std::optional<std::int64_t> ctimeNs;
};

// A folder held open by the system (a descriptor on POSIX systems, a handle
// on Windows); each system defines it.
class FolderHandle;

bool folderExists(const QByteArray& path);
bool fileExists(const QByteArray& path);

// A folder opened once, so that listing it and moving its entries go through
// its descriptor instead of resolving the full path every time. A link in
// its place is followed only when it passes the rule for links.
class Folder {
  public:
    explicit Folder(const QByteArray& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    bool isOpen() const { return m_handle != nullptr; }
    // Why the folder could not be opened (a link on its path made by
    // another user, no such folder, ...).
    const Status& opened() const { return m_opened; }

    // Entries whose names match `pattern` ('*' and '?', letter case ignored,
    // and the platform's own rule: on POSIX systems a leading dot is matched
    // only by a dot), in the file system's own order, folders that match
    // included. A folder that cannot be listed gives an empty list.
    std::vector<DirEntry> list(const QByteArray& pattern) const;

    // Moves the listed `entry` to `destination` (relative to this folder, or
    // absolute), replacing a file there and keeping the last-write time: a
    // rename on one file system; across file systems a copy with the
    // picture's mode (and its owner where allowed), then a delete. Only
    // regular files move. A picture written lately is looked at first and
    // stays while a writer may be at work; across file systems only a whole
    // picture settled for a while goes. On failure the entry stays.
    Status moveEntry(const DirEntry& entry, const QByteArray& destination, UtcTime now) const;
    // Whether the folder `path` (relative to this folder, or absolute) can
    // be opened as moves into it open it: it exists, is a folder, and is no
    // link that fails the rule for links.
    Status checkFolder(const QByteArray& path) const;

    // moveEntry into `folder` (relative to this folder, or absolute) under
    // the entry's own name, taken as the bytes it is.
    Status moveInto(const DirEntry& entry, const QByteArray& folder, UtcTime now) const;

    // Opens the entry `name` for reading and looks at it: fails when it
    // cannot be read (or is a link another user made).
    Result<Look> look(const QByteArray& name, UtcTime now) const;

    // copyFile for the entry `name`; gives the facts of the bytes copied,
    // which belong to the copy whatever was renamed meanwhile.
    Result<CopiedFacts> publish(const QByteArray& name, const QByteArray& dst, UtcTime now) const;

  private:
    // Paths in the system's own string type (UTF-16 on Windows).
    using NativeString = std::filesystem::path::string_type;
    Status moveTo(const DirEntry& entry, const NativeString& destDir, const NativeString& destName,
                  UtcTime now) const;

    QByteArray m_path;
    std::unique_ptr<FolderHandle> m_handle; // null when not open
    Status m_opened;
    friend class PictureFolder;
};

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern);

// How a file is replaced (copyFile, saveLines). Every folder on the path is
// reached one name at a time, and a symbolic link there or at the end is
// followed (the file it finally names replaced, the link kept) only where
// every link of the chain passes the rule above: otherwise nothing is
// written and the failure's reason says why. Normally the new
// content goes into a temporary file beside the target, which gets the old
// file's mode, owner and group, and is renamed over it, so the target is
// never seen half-written. The target is written in place instead when no
// file can be created in its folder, or when its owner or group cannot be
// given to a new file. A file with more than one hard link is never written
// into (its other names may be anyone's files): it is replaced by a new file,
// or left as it is with the reason. A file that the user may not write (see
// checkWritable) is left as it is. A new file gets 0666 less the umask.
// A refusal says why: Why::ForeignLink for a link that fails the rule.

// Seconds without a write before copyFile takes a picture whose bytes cannot
// prove it whole (one that is no JPEG).
inline constexpr std::int64_t kQuietSeconds = 2;

// Seconds without a write after which no writer is taken to be at work: a
// picture may then cross to another file system and its original go, and a
// JPEG still without its end marker is called not whole.
inline constexpr std::int64_t kSettledSeconds = 60;

// Copies the picture src over dst; dst gets the time of the copy. Refuses a
// source that a writer may still be at work on, as of `now` (message
// "still being written", Why::BeingWritten), and a JPEG cut short and left
// so ("not a whole picture", Why::NotWhole).
Status copyFile(const QByteArray& src, const QByteArray& dst, UtcTime now);

// Folder::moveEntry for a single file.
Status moveFile(const QByteArray& src, const QByteArray& dst, UtcTime now);

bool deleteFile(const QByteArray& path);

// The last-write time of a file.
Result<UtcTime> lastWriteTime(const QByteArray& path);

// The bytes saveLines writes: every line followed by CR LF.
QByteArray linesText(const QByteArrayList& lines);

enum class Durability { Atomic, AtomicAndFlushed };
// Writes every line followed by CR LF over `path`. Failures carry the message
// "Unable to create file "<path>"" or "Stream write error" and the system's
// reason; on failure the previous file stays as it was, except where it was
// being written in place.
Status saveLines(const QByteArray& path, const QByteArrayList& lines,
                 Durability durability = Durability::Atomic);

// Whether the user may replace the file at `path` (links followed): a missing
// file may be created. Fails when the system denies writing, and when the
// file has no write permission for anyone: a file marked read-only stays so,
// even for root.
Status checkWritable(const QByteArray& path);

// Removes the temporary files that replacing left in `folder` when the
// process died before renaming them (".<name>.tq-" and six letters or
// digits). Nothing else is touched. Returns how many went.
int removeLeftoverTemporaries(const QByteArray& folder);

// The whole file.
Result<QByteArray> readWholeFile(const QByteArray& path);

// The whole file, only if no one but the user may read or change it (a file
// of secrets): refused otherwise, the reason telling how to make it so. Only
// a regular file, opened without waiting (a FIFO there is refused, not
// waited on), and one of at most `most` bytes: a larger one is refused
// unread.
Result<QByteArray> readPrivateFile(const QByteArray& path, qsizetype most);

// The same for a file others may read but only the user may change (the
// authorities or host keys to trust).
Result<QByteArray> readOwnFile(const QByteArray& path, qsizetype most);
// Their reasons for what they refuse before reading, the same on each system.
Failure notARegularFile();
Failure largerThan(qsizetype most);

} // namespace tq::fs
