#pragma once
// File-system services. Paths are the byte strings the program builds; both
// "/" and "\" count as separators. Names are bytes and pass through unchanged.
#include "platform/result.h"
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tq::fs {

// What an entry is once a link is followed.
enum class EntryKind { Regular, Folder, Other, Dangling };

struct DirEntry {
    QByteArray name;         // without folder part
    std::int64_t mtime{0};   // last-write time, seconds since the epoch (UTC)
    std::int64_t mtimeNs{0}; // the same to the nanosecond
    std::int64_t size{0};
    EntryKind kind{EntryKind::Regular};
};

bool folderExists(const QByteArray& path);
bool fileExists(const QByteArray& path);

// A folder opened once, so that listing it and moving its entries go through
// its descriptor instead of resolving the full path every time.
class Folder {
  public:
    explicit Folder(const QByteArray& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    bool isOpen() const { return m_fd >= 0; }

    // Entries whose names match `pattern` ('*' and '?', letter case ignored),
    // in the file system's own order, folders that match included. A folder
    // that cannot be listed gives an empty list.
    std::vector<DirEntry> list(const QByteArray& pattern) const;

    // Moves the listed `entry` to `destination` (relative to this folder, or
    // absolute), replacing a file there and keeping the last-write time: a
    // rename on one file system, a copy and delete across file systems. Only
    // regular files move. A picture written lately is looked at first and
    // stays while a writer may be at work; across file systems only a whole
    // picture settled for a while goes. On failure the entry stays.
    bool moveEntry(const DirEntry& entry, const QByteArray& destination, std::int64_t nowUtc) const;

    // True when this process can open the entry `name` for reading.
    bool canRead(const QByteArray& name) const;

  private:
    QByteArray m_path;
    int m_fd{-1};
};

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern);

// Copies the picture src over dst. The destination is replaced only once
// every byte is written, so it is never seen half-written; it gets the time of
// the copy. Refuses a source that a writer may still be at work on, as of
// `nowUtc` (message "still being written"), and a JPEG cut short and left so
// ("not a whole picture").
Status copyFile(const QByteArray& src, const QByteArray& dst, std::int64_t nowUtc);

// Folder::moveEntry for a single file.
bool moveFile(const QByteArray& src, const QByteArray& dst, std::int64_t nowUtc);

bool deleteFile(const QByteArray& path);

struct SaveError {
    QString message; // "Unable to create file "<path>"" or "Stream write error"
    QString reason;  // the system's reason
};
enum class Durability { Atomic, AtomicAndFlushed };
// Writes every line followed by CR LF into a temporary file beside `path` and
// renames it over `path`; on failure the previous file stays as it was.
std::optional<SaveError> saveLines(const QByteArray& path, const QByteArrayList& lines,
                                   Durability durability = Durability::Atomic);

// The whole file; std::nullopt with `reason` set when it cannot be read.
std::optional<QByteArray> readWholeFile(const QByteArray& path, QString* reason = nullptr);

} // namespace tq::fs
