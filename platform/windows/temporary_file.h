#pragma once
// A file being built beside its final name (see temporary_name.h); removed
// unless committed.
#include "platform/windows/unique_handle.h"

#include <string>

namespace tq::fs::windows {

class TempFile {
  public:
    TempFile() = default;
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates one in `folder` (a wide path ending in "\") beside `name`. On
    // failure GetLastError() tells why.
    bool create(const std::wstring& folder, const std::wstring& name);
    bool created() const { return !m_path.empty(); }
    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    bool close() { return m_file.close(); }
    // Renamed into place by the caller: nothing left to remove.
    void committed() { m_path.clear(); }
    void discard();

  private:
    UniqueHandle m_file;
    std::wstring m_path;
};

} // namespace tq::fs::windows
