#include "core/date_texts.h"

#include <QDate>

namespace tq {

QString shortDateText(TDateTime dt, const RegionalSettings& r) {
    const CivilDateTime c = decodeDateTime(dt);
    return r.locale.toString(QDate(c.year, c.month, c.day), r.shortDateFormat);
}

QString timeText(int hour, int minute, int second, const RegionalSettings& r) {
    const QString h = r.hourLeadingZero ? QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'))
                                        : QString::number(hour);
    return h + r.timeSeparator + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')) +
           r.timeSeparator + QStringLiteral("%1").arg(second, 2, 10, QLatin1Char('0'));
}

QString defaultDateTimeText(TDateTime dt, const RegionalSettings& r) {
    const CivilDateTime c = decodeDateTime(dt);
    QString text = shortDateText(dt, r);
    if (c.hour != 0 || c.minute != 0 || c.second != 0)
        text += u' ' + timeText(c.hour, c.minute, c.second, r);
    return text;
}

QString messageLine(TDateTime now, const QString& message, const RegionalSettings& r) {
    const CivilDateTime c = decodeDateTime(now);
    return shortDateText(now, r) + QStringLiteral(", ") + timeText(c.hour, c.minute, c.second, r) +
           u':' + message;
}

} // namespace tq
