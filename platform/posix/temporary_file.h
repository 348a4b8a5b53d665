#pragma once
// A file being built beside its final name (see temporary_name.h); removed
// unless committed.
#include "platform/posix/unique_fd.h"

#include <string>
#include <sys/stat.h>

namespace tq::fs::posix {

class TempFile {
  public:
    TempFile() = default;
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates one in the folder `dirFd` (kept open by the caller) beside
    // `name`, with the permissions of any new file (0666 less the umask),
    // never 0600. On failure errno tells why.
    bool create(int dirFd, const std::string& name);
    bool created() const { return !m_path.empty(); }
    int fd() const { return m_fd.get(); }
    // Owner and group of `st`, unless they are this file's already.
    bool giveOwner(const struct stat& st);
    // After giveOwner: a change of owner clears the set-id bits.
    bool giveMode(mode_t mode);
    bool close();
    // Renames the file over `name` in its folder.
    bool commitAs(const std::string& name);
    void discard();

  private:
    UniqueFd m_fd;
    int m_dirFd{-1};
    std::string m_path; // in m_dirFd
};

} // namespace tq::fs::posix
