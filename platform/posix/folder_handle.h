#pragma once
// The folder a Folder or PictureFolder holds open on POSIX systems.
#include "platform/posix/unique_fd.h"

namespace tq::fs {

class FolderHandle {
  public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    int fd() const { return m_fd.get(); }

  private:
    posix::UniqueFd m_fd;
};

} // namespace tq::fs
