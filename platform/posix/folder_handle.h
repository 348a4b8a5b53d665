#pragma once
// The folder a Folder or PictureFolder holds open on POSIX systems.
#include "platform/posix/open_files_watch.h"
#include "platform/posix/source_file.h"
#include "platform/posix/unique_fd.h"

#include <optional>
#include <string>

namespace tq::fs {

class FolderHandle {
  public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    int fd() const { return m_fd.get(); }

    // The folder the last move went into, kept open for the sweep's other
    // moves, which then go into the very folder checked: -1 when `path` is
    // not the one kept.
    int keptMoveFolder(const std::string& path) const {
        return m_moveFolder.valid() && m_moveFolderPath == path ? m_moveFolder.get() : -1;
    }
    void keepMoveFolder(const std::string& path, int fd) const {
        m_moveFolder.reset(fd);
        m_moveFolderPath = path;
    }

    // The folder as the watch on open files knows it; nothing if unwatched.
    std::optional<posix::WatchedFolder> watched;

    // The picture last looked at, still open: publishing it next needs no
    // second open. Taken once; another look replaces it.
    void keepLooked(const std::string& name, posix::OpenSource&& source) const {
        m_looked = std::move(source);
        m_lookedName = name;
    }
    bool takeLooked(const std::string& name, posix::OpenSource& source) const {
        if (!m_looked.fd.valid() || m_lookedName != name)
            return false;
        source = std::move(m_looked);
        m_lookedName.clear();
        return true;
    }
    void dropLooked(const std::string& name) const {
        if (m_lookedName == name) {
            m_looked.fd.reset();
            m_lookedName.clear();
        }
    }

  private:
    posix::UniqueFd m_fd;
    mutable posix::OpenSource m_looked;
    mutable std::string m_lookedName;
    mutable posix::UniqueFd m_moveFolder;
    mutable std::string m_moveFolderPath;
};

} // namespace tq::fs
