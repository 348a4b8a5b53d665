#pragma once
// A folder whose pictures are kept and deleted by retention: listed once,
// each file re-checked before it is deleted. Links inside are never followed;
// one in the folder's own place only as the rule for links allows.
#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tq::fs {

// What identifies one version of a file.
struct FileFacts {
    std::int64_t mtimeNs{0}; // last write, nanoseconds since the epoch (UTC)
    std::int64_t bytes{0};
    // The file's number on its file system, where the listing tells it.
    std::optional<std::uint64_t> inode;
    bool operator==(const FileFacts&) const = default;
};

struct FolderFacts {
    std::uint64_t device{0}; // the file system that holds the folder
    std::int64_t mtimeNs{0}; // changes whenever an entry comes or goes
};

class Folder;
class FolderHandle;

class PictureFolder {
  public:
    explicit PictureFolder(const QByteArray& path);
    // The folder `name` inside `parent`, reached from the parent's own
    // descriptor, never again by the path; `path` names it in messages.
    PictureFolder(const Folder& parent, const QByteArray& name, const QByteArray& path);
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    bool isOpen() const { return m_handle != nullptr; }

    Result<FolderFacts> facts() const;

    // Every regular file directly inside whose name matches `pattern`
    // ('*' and '?', letter case ignored); symbolic links and folders are left out.
    using Visit = std::function<void(QByteArrayView name, const FileFacts& facts)>;
    Status listRegularFiles(QByteArrayView pattern, const Visit& visit) const;

    // The regular file `name`, or std::nullopt (also for a link or a folder).
    std::optional<FileFacts> regularFile(QByteArrayView name) const;

    enum class Removal { Removed, GoneOrChanged };
    // Deletes `name` only while it is still the regular file `expected`
    // describes (same last write, and same inode where both tell one).
    Result<Removal> removeIfUnchanged(QByteArrayView name, const FileFacts& expected) const;

  private:
    QByteArray m_path;
    std::unique_ptr<FolderHandle> m_handle; // null when not open
};

} // namespace tq::fs
