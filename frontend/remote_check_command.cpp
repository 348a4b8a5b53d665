/*
 * Tries publishing from the command line and turns the outcome into an exit code. Settings are
 * read and judged first, then the access is opened, and only then does checkRemote() use a
 * transfer, reporting through say(). Each stage that fails says why and returns, so the later ones
 * can rely on its result.
 */
#include "frontend/remote_check_command.h"
#include "platform/file_system.h"
#include "publish/remote_access.h"
#include "publish/remote_check.h"
#include "settings/load_settings.h"

#include <cstdio>

namespace tq {
namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    // Flushed line by line, so progress shows at once even when standard output is a pipe.
    std::fflush(stdout);
}

} // namespace

int runRemoteCheck(const QByteArray& settingsFile) {
    const QString file = QString::fromUtf8(settingsFile);
    // Read as it is: a missing file is not the moment for the template.
    const Result<QByteArray> content = fs::readWholeFile(settingsFile);
    if (!content) {
        say(QStringLiteral("Cannot read the settings file \"%1\": %2")
                .arg(file, content.failure().report()));
        return 2;
    }
    const Settings settings = settingsFromContent(settingsFile, *content);
    const RemoteSettings& remote = settings.remote;
    // A missing target with complaints is not this case: it goes on to print them and returns 1.
    if (!remote.target && remote.complaints.isEmpty()) {
        say(QStringLiteral("\"%1\" names no remote host (\"Publish to\" in [Remote]): "
                           "nothing is published.")
                .arg(file));
        return 2;
    }
    for (const QString& complaint : remote.complaints)
        say(complaint);
    if (!remote.target || !remote.complaints.isEmpty()) {
        say(QStringLiteral("Publishing does not work: the settings cannot be used."));
        return 1;
    }
    say(QStringLiteral("Checking publishing to %1").arg(describeTarget(*remote.target)));
    const Result<std::shared_ptr<RemoteAccess>> access = RemoteAccess::open(remote, {});
    if (!access) {
        say(access.failure().report());
        say(QStringLiteral("Publishing does not work."));
        return 1;
    }
    const TransferMaker make = (*access)->transfers();
    // Declared before the transfer and so destroyed after it; it stays false for the whole check.
    const std::atomic<bool> never{false};
    const std::unique_ptr<Transfer> transfer = make(never);
    const bool works = checkRemote(*transfer, say);
    say(works ? QStringLiteral("Publishing works.") : QStringLiteral("Publishing does not work."));
    return works ? 0 : 1;
}

} // namespace tq
