/*
 * Tries on the remote what publishing needs. checkRemote lists, writes, renames over an existing
 * file and removes, says each result through step and stops at the first failure; where a put
 * replaces a file at once, one file is enough and the rename is left out.
 */
#include "publish/remote_check.h"
#include "platform/temporary_name.h"

namespace tq {
namespace {

// Names in the program's own pattern: should the check be cut short, the
// next connection clears them as any other leftover.
QString trialName() {
    return QString::fromStdString(fs::remoteTemporaryNameFor(kCheckFileName));
}

} // namespace

bool checkRemote(Transfer& transfer, const std::function<void(const QString&)>& say) {
    const auto step = [&](const QString& what, const Status& done) {
        say(done ? what + QStringLiteral(": ok")
                 : what + QStringLiteral(": FAILED: ") + done.failure().report());
        return done.ok();
    };
    // An empty name is the target's own folder.
    const Result<QStringList> listed = transfer.list({});
    if (!step(QStringLiteral("connect, log in and list the folder"),
              listed ? Status{} : Status{listed.failure()}))
        return false;
    const QByteArray content = "QM57 checks that it can publish here; this file should be gone.\n";
    const QString first = trialName();
    if (!step(QStringLiteral("write the file \"%1\"").arg(first), transfer.put(first, content)))
        return false;
    if (transfer.putIsAtomic()) {
        say(QStringLiteral("rename: not needed, one upload replaces a file at once here"));
        return step(QStringLiteral("remove \"%1\"").arg(first), transfer.remove(first));
    }
    // The two must differ, or the second write would replace the first file and the rename would
    // have nothing to prove.
    QString second = trialName();
    while (second == first)
        second = trialName();
    // Speaks up only when a removal fails; the check has failed already, so it does not alter the
    // result.
    const auto cleanUp = [&](const QString& name) {
        if (Status s = transfer.remove(name); !s)
            say(QStringLiteral("remove \"%1\": FAILED: %2").arg(name, s.failure().report()));
    };
    if (!step(QStringLiteral("write the file \"%1\"").arg(second), transfer.put(second, content))) {
        cleanUp(first);
        return false;
    }
    // Over a file that exists, as the page is replaced at every update.
    if (!step(QStringLiteral("rename \"%1\" over \"%2\"").arg(first, second),
              transfer.renameOver(first, second))) {
        cleanUp(first);
        cleanUp(second);
        return false;
    }
    // The rename used up the first name, so one file is left.
    return step(QStringLiteral("remove \"%1\"").arg(second), transfer.remove(second));
}

} // namespace tq
