#include "service/log.h"

#include <QMutex>
#include <cstdio>

namespace tq::log {

void line(Priority priority, const QString& text) {
    static QMutex mutex;
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    const QByteArray out =
        '<' + QByteArray::number(int(priority)) + '>' + flat.toUtf8().trimmed() + '\n';
    const QMutexLocker lock(&mutex);
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

} // namespace tq::log
