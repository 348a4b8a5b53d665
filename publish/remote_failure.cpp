/*
 * Makes one sentence of a RemoteFailure: meaning puts the kind in plain words, remoteSentence
 * joins them with the step and the other side's words, and remoteFailure carries the result as a
 * Failure's reason.
 */
#include "publish/remote_failure.h"

namespace tq {
namespace {

// No default case, so a compiler that checks enum switches can point out a kind added without
// words here. The last return is for a value outside the enum.
QString meaning(RemoteTrouble kind) {
    switch (kind) {
    case RemoteTrouble::Other:
        return {};
    case RemoteTrouble::ConnectionRefused:
        return QStringLiteral("the connection was refused or could not be made");
    case RemoteTrouble::HostNotFound:
        return QStringLiteral("the host name was not found");
    case RemoteTrouble::Authentication:
        return QStringLiteral("authentication failed");
    case RemoteTrouble::Certificate:
        return QStringLiteral("the server's TLS certificate does not verify");
    case RemoteTrouble::NoTls:
        return QStringLiteral("the server does not offer TLS");
    case RemoteTrouble::DiskFull:
        return QStringLiteral("the remote disk is full");
    case RemoteTrouble::QuotaUsedUp:
        return QStringLiteral("the space allowed on the remote is used up");
    case RemoteTrouble::TooLarge:
        return QStringLiteral("the server takes no file this large");
    case RemoteTrouble::NoPermission:
        return QStringLiteral("no permission on the remote");
    case RemoteTrouble::NoSuchFile:
        return QStringLiteral("no such file or folder on the remote");
    case RemoteTrouble::FolderMissing:
        return QStringLiteral("a folder on the way is missing on the remote, or is a file");
    case RemoteTrouble::ConnectionLost:
        return QStringLiteral("the connection was lost");
    case RemoteTrouble::Silent:
        return QStringLiteral("the remote stopped answering");
    case RemoteTrouble::AnswerTooLong:
        return QStringLiteral("the server's answer was too long");
    case RemoteTrouble::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

} // namespace

// DiskFull with words "no space left" and doing "cannot write" gives "cannot write: the remote
// disk is full (no space left)"; Other with the same gives "cannot write: no space left".
QString remoteSentence(const RemoteFailure& f) {
    const QString plain = meaning(f.kind);
    QString why = plain.isEmpty()     ? f.words
                  : f.words.isEmpty() ? plain
                                      : plain + QStringLiteral(" (") + f.words + u')';
    return f.doing.isEmpty() ? why : f.doing + QStringLiteral(": ") + why;
}

// The message stays empty, so onOneLine passes the sentence on unchanged. The kind survives only
// in the text: each one becomes Why::System.
Failure remoteFailure(const RemoteFailure& f, int code) {
    return Failure{{}, remoteSentence(f), Why::System, code};
}

} // namespace tq
