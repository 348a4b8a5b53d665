#pragma once
// The folder a Folder or PictureFolder holds open on POSIX systems.
#include "platform/posix/unique_fd.h"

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

  private:
    posix::UniqueFd m_fd;
    mutable posix::UniqueFd m_moveFolder;
    mutable std::string m_moveFolderPath;
};

} // namespace tq::fs
