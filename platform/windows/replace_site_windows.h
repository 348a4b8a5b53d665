#pragma once
// The steps of a careful replacement on Windows: a temporary file beside
// the target, given its attributes and renamed over it, waiting a moment
// for a web server that holds the old file; a link in the place of the file
// is replaced itself, what it points at never written.
#include "platform/replace_site.h"
#include "platform/windows/temporary_file.h"

#include <optional>
#include <string>

namespace tq::fs::windows {

class ReplaceSiteWindows final : public ReplaceSite {
  public:
    Status find(const QByteArray& path) override;
    bool exists() const override { return m_exists; }
    bool replacedWhole() const override;
    bool linkedElsewhere() const override { return !m_links || *m_links > 1; }
    Status checkWritable() const override;

    Status createTemporary() override;
    // A folder that takes no new file fails the replacement here.
    bool inPlaceWhenNoTemporary(const Failure&) const override { return false; }
    // The new file takes the folder's inherited permissions: no owner to give.
    bool giveOwner() override { return true; }
    // The old file's attributes are given at each rename (renameOver).
    Status giveMode() override { return {}; }
    void discardTemporary() override { m_tmp.discard(); }
    Status closeTemporary(bool flush) override;
    Status renameOver(bool flush) override;

    // Never asked: a temporary file is always made (see above).
    Status openInPlace() override;
    Status finishInPlace(bool flush) override;

    bool heldByReader(const Failure& renameFailed) const override;
    Status openTargetToWrite() override;
    Status copyTemporaryIntoTarget() override;

    // Where the new content goes.
    HANDLE handle() const { return m_tmp.handle(); }

  private:
    bool replace();

    std::wstring m_path;
    std::wstring m_folder; // with its "\"
    bool m_exists{false};
    DWORD m_attributes{0};
    std::optional<DWORD> m_links; // its names, where they could be counted
    TempFile m_tmp;
    UniqueHandle m_target;
};

} // namespace tq::fs::windows
