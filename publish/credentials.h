#pragma once
// The secrets publishing needs, from a file only the user may read: never
// the settings file, never a message.
#include "platform/result.h"

#include <QByteArray>
#include <QString>

namespace tq {

struct Credentials {
    QString user;      // "user=": where the URL names none
    QString password;  // "password="
    QString accessKey; // "access key=" (S3)
    QString secretKey; // "secret key=" (S3)
    bool operator==(const Credentials&) const = default;
};

// Lines "key=value"; blank lines and lines starting with "#" or ";" are
// skipped; an unknown key is refused by name (its value never shown). ""
// gives no credentials.
Result<Credentials> readCredentials(const QByteArray& path);

// The same from the bytes of such a file; `path` names it in reasons.
Result<Credentials> parseCredentials(const QByteArray& content, const QByteArray& path);

} // namespace tq
