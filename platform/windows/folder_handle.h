#pragma once
// The folder a Folder or PictureFolder holds open on Windows.
#include "platform/windows/unique_handle.h"

namespace tq::fs {

class FolderHandle {
  public:
    explicit FolderHandle(HANDLE h) : m_h(h) {}
    HANDLE get() const { return m_h.get(); }

  private:
    windows::UniqueHandle m_h;
};

} // namespace tq::fs
