#pragma once
// The steps of a careful replacement on POSIX systems: the target reached
// one name at a time, its folder held open, a temporary file beside it
// given its mode, owner and group.
#include "platform/posix/temporary_file.h"
#include "platform/replace_site.h"

#include <string>
#include <sys/stat.h>

namespace tq::fs::posix {

class ReplaceSitePosix final : public ReplaceSite {
  public:
    Status find(const QByteArray& path) override;
    bool exists() const override { return m_exists; }
    bool replacedWhole() const override { return !m_exists || !S_ISREG(m_st.st_mode); }
    bool linkedElsewhere() const override { return m_st.st_nlink > 1; }
    Status checkWritable() const override;

    Status createTemporary() override;
    // Where the folder may not be written, the file may still be.
    bool inPlaceWhenNoTemporary(const Failure& noTemporary) const override;
    bool giveOwner() override { return m_tmp.giveOwner(m_st); }
    Status giveMode() override;
    void discardTemporary() override { m_tmp.discard(); }
    Status closeTemporary(bool flush) override;
    Status renameOver(bool flush) override;

    Status openInPlace() override;
    Status finishInPlace(bool flush) override;

    // Nothing here keeps a file from being renamed over.
    bool heldByReader(const Failure&) const override { return false; }
    Status openTargetToWrite() override;
    Status copyTemporaryIntoTarget() override;

    // Where the new content goes: the temporary file, or the target itself.
    int fd() const { return m_tmp.created() ? m_tmp.fd() : m_inPlace.get(); }
    // Ends a file written in place where the new content ends, so that what
    // it holds can be checked before it counts.
    bool endHere();

  private:
    UniqueFd m_dir;     // the folder of the file replaced
    std::string m_name; // its name there
    bool m_exists{false};
    struct stat m_st {};
    TempFile m_tmp;
    UniqueFd m_inPlace;
};

// Whether the user may write `name` in `dirFd`, `st` its state.
Status writableFile(int dirFd, const std::string& name, const struct stat& st);

} // namespace tq::fs::posix
