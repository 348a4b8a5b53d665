/*
 * Turns date/time values into text by the user's regional settings. The longer texts join
 * shortDateText and timeText, decoding the value themselves to get the time fields.
 */
#include "core/date_texts.h"

#include <QDate>
#include <QTime>

namespace tq {

QString shortDateText(TDateTime dt, const RegionalSettings& r) {
    const CivilDateTime c = decodeDateTime(dt);
    return r.locale.toString(QDate(c.year, c.month, c.day), r.shortDateFormat);
}

// Dates and times both through the locale, so their digits are the same.
QString timeText(int hour, int minute, int second, const RegionalSettings& r) {
    // Quoted, so that a letter in the separator is not read as a format code.
    const QString separator = u'\'' + QString(r.timeSeparator) + u'\'';
    const QString format = (r.hourLeadingZero ? QStringLiteral("HH") : QStringLiteral("H")) +
                           separator + QStringLiteral("mm") + separator + QStringLiteral("ss");
    return r.locale.toString(QTime(hour, minute, second), format);
}

QString defaultDateTimeText(TDateTime dt, const RegionalSettings& r) {
    const CivilDateTime c = decodeDateTime(dt);
    QString text = shortDateText(dt, r);
    // Tested after rounding to whole seconds: 2.0 gives the date alone, 2.25 adds 6:00:00.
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
