#pragma once
// What went wrong with the remote, as the transfers find it: the kind of
// trouble, which the user can act on, and the other side's own words. One
// sentence is made of them here, and nowhere else.
#include "platform/result.h"

#include <QString>

namespace tq {

enum class RemoteTrouble {
    Other, // the words alone tell
    ConnectionRefused,
    HostNotFound,
    Authentication,
    Certificate,
    NoTls,
    DiskFull,
    QuotaUsedUp,
    TooLarge,
    NoPermission,
    NoSuchFile,
    FolderMissing, // a folder on the way is missing, or is a file
    ConnectionLost,
    Silent,
    AnswerTooLong,
    Stopped,
};

struct RemoteFailure {
    RemoteTrouble kind{RemoteTrouble::Other};
    QString words{}; // the server's or the library's own, never a secret
    QString doing{}; // "cannot create \"/x\"", where the step is worth naming
};

// "<doing>: <what it means> (<words>)", each part where there is one.
QString remoteSentence(const RemoteFailure& f);
Failure remoteFailure(const RemoteFailure& f, int code = 0);

} // namespace tq
