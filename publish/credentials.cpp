#include "publish/credentials.h"
#include "platform/file_system.h"
#include "publish/remote_file_limits.h"

namespace tq {
namespace {

Failure unusable(const QByteArray& path, const QString& why) {
    return Failure{
        QStringLiteral("Cannot use the credentials file \"%1\"").arg(QString::fromUtf8(path)), why};
}

} // namespace

Result<Credentials> parseCredentials(const QByteArray& content, const QByteArray& path) {
    Credentials c;
    int lineNumber = 0;
    for (QByteArray line : content.split('\n')) {
        ++lineNumber;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return unusable(path, QStringLiteral("line %1 is no \"key=value\"").arg(lineNumber));
        const QByteArray key = line.left(eq).trimmed().toLower();
        // Only the first "=" divides the line: "password = a=b" gives "a=b". Blanks around the
        // value are lost, and a key given twice keeps its last value.
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "user")
            c.user = value;
        else if (key == "password")
            c.password = value;
        else if (key == "access key")
            c.accessKey = value;
        else if (key == "secret key")
            c.secretKey = value;
        else
            // Not repeated: a secret typed on the wrong side of "=" would be.
            return unusable(path, QStringLiteral("line %1 has an unknown key (the keys are user, "
                                                 "password, access key and secret key)")
                                      .arg(lineNumber));
    }
    // Keys that did not appear are left as empty strings.
    return c;
}

Result<Credentials> readCredentials(const QByteArray& path) {
    if (path.isEmpty())
        return Credentials{};
    const Result<QByteArray> content = fs::readPrivateFile(path, kMostSecretFileBytes);
    if (!content)
        return unusable(path, content.failure().reason);
    return parseCredentials(*content, path);
}

} // namespace tq
