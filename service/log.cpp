#include "service/log.h"
#include "platform/service_manager.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace tq::log {

void line(Priority priority, const QString& text) {
    static QMutex mutex;
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // One line each, and nothing an uploader's file name could make a
    // terminal or a log reader act on.
    for (QChar& c : flat)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    QByteArray out = '<' + QByteArray::number(int(priority)) + '>' + flat.toUtf8().trimmed() + '\n';
    if (service_manager::linesNeedTime())
        out.prepend(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ');
    const QMutexLocker lock(&mutex);
    std::FILE* const stream = service_manager::logStream();
    std::fwrite(out.constData(), 1, size_t(out.size()), stream);
    std::fflush(stream);
}

} // namespace tq::log
