#include "platform/careful_replace.h"

namespace tq::fs {

QString streamWriteError() {
    return QStringLiteral("Stream write error");
}

CarefulReplacement::CarefulReplacement(const QByteArray& shownPath, ReplaceSite& site)
    : m_createError(
          QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(shownPath))),
      m_site(site) {}

Failure CarefulReplacement::createFailure(Failure f) const {
    f.message = m_createError;
    return f;
}

Status CarefulReplacement::openInPlace() {
    if (auto opened = m_site.openInPlace(); !opened)
        return createFailure(opened.failure());
    m_inPlace = true;
    return {};
}

Status CarefulReplacement::open(const QByteArray& path) {
    if (auto found = m_site.find(path); !found)
        return createFailure(found.failure());
    // Nothing of the old file to keep: a new one (a folder in the way makes
    // the rename fail).
    if (m_site.replacedWhole()) {
        if (auto made = m_site.createTemporary(); !made)
            return createFailure(made.failure());
        return {};
    }
    if (auto writable = m_site.checkWritable(); !writable)
        return createFailure(writable.failure());
    // A file with another name elsewhere may be anyone's (a link made to the
    // user's own start-up file): it is never written into, only replaced by
    // a new file under this name, which is the program's own as any new file
    // is, not given that file's mode or owner.
    if (m_site.linkedElsewhere()) {
        if (auto made = m_site.createTemporary(); !made) {
            Failure f = createFailure(made.failure());
            f.reason = QStringLiteral("it has other names (hard links), and no new file can be "
                                      "made beside it: ") +
                       f.reason;
            return f;
        }
        return {};
    }
    if (auto made = m_site.createTemporary(); !made)
        return m_site.inPlaceWhenNoTemporary(made.failure())
                   ? openInPlace()
                   : Status(createFailure(made.failure()));
    if (!m_site.giveOwner()) {
        m_site.discardTemporary();
        return openInPlace();
    }
    if (auto given = m_site.giveMode(); !given)
        return createFailure(given.failure());
    return {};
}

Status CarefulReplacement::commit(bool flush) {
    const auto writeFailure = [](Failure f) {
        f.message = streamWriteError();
        return f;
    };
    if (m_inPlace) {
        if (auto finished = m_site.finishInPlace(flush); !finished)
            return writeFailure(finished.failure());
        return {};
    }
    if (auto closed = m_site.closeTemporary(flush); !closed)
        return writeFailure(closed.failure());
    const Status renamed = m_site.renameOver(flush);
    if (renamed)
        return {};
    // Not atomic, never lost: the new content is still in the temporary
    // file until this succeeds.
    if (m_site.heldByReader(renamed.failure()) && m_site.exists() && !m_site.linkedElsewhere()) {
        if (auto opened = m_site.openTargetToWrite(); !opened)
            return createFailure(opened.failure());
        if (auto copied = m_site.copyTemporaryIntoTarget(); !copied)
            return writeFailure(copied.failure());
        return {};
    }
    return createFailure(renamed.failure());
}

} // namespace tq::fs
