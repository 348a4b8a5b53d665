#pragma once
// How a file is replaced (copyFile, saveLines; see file_system.h): the one
// algorithm every system follows, over the steps its ReplaceSite takes.
#include "platform/replace_site.h"

namespace tq::fs {

class CarefulReplacement {
  public:
    // `shownPath` names the target in messages.
    CarefulReplacement(const QByteArray& shownPath, ReplaceSite& site);

    // Finds the target and makes ready where its new content goes: a
    // temporary file beside it, or the target itself.
    Status open(const QByteArray& path);
    bool inPlace() const { return m_inPlace; }
    // Puts the written content in place; flushed to disk when asked.
    Status commit(bool flush);

  private:
    Failure createFailure(Failure f) const;
    Status openInPlace();

    QString m_createError;
    ReplaceSite& m_site;
    bool m_inPlace{false};
};

// The program's message for a write that failed.
QString streamWriteError();

} // namespace tq::fs
