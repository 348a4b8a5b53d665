#include "platform/regional_settings.h"

namespace tq {
namespace {

// From the locale's time format, outside its quoted text: whether hours have
// two digits ("HH"), and the mark between hours and minutes ("H.mm"). Words
// or quoted text there ("HH 'h' mm") are no separator: ":" stays.
void takeTimeFormat(const QString& format, RegionalSettings& r) {
    bool quoted = false;
    qsizetype hour = -1, hourEnd = -1;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (hour < 0 && (c == u'H' || c == u'h')) {
            hour = i;
            for (hourEnd = i; hourEnd < format.size() && format[hourEnd] == c;)
                ++hourEnd;
            i = hourEnd - 1;
        } else if (hour >= 0 && c == u'm') {
            r.hourLeadingZero = hourEnd - hour >= 2;
            const QString between = format.mid(hourEnd, i - hourEnd);
            if (between.size() == 1 && !between[0].isLetterOrNumber() && !between[0].isSpace())
                r.timeSeparator = between[0];
            return;
        }
    }
}

// Windows' date pattern letters mostly mean what Qt's do; what Qt lacks is
// mapped to its nearest: "y" to two digits, "yyyyy" to four; eras ("g")
// are left out; any other letter is text, so it is quoted for Qt.
QString qtDatePattern(const QString& windows) {
    QString out;
    for (qsizetype i = 0; i < windows.size();) {
        const QChar c = windows[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            while (end < windows.size() && windows[end] != u'\'')
                ++end;
            end = qMin(end + 1, windows.size());
            out += windows.mid(i, end - i);
        } else if (c.isLetter()) {
            while (end < windows.size() && windows[end] == c)
                ++end;
            const qsizetype n = end - i;
            if (c == u'd' || c == u'M')
                out += QString(qMin<qsizetype>(n, 4), c);
            else if (c == u'y')
                out += n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            else if (c != u'g')
                out += u'\'' + windows.mid(i, n) + u'\'';
        } else {
            out += c;
        }
        i = end;
    }
    return out.trimmed(); // a blank left where an era was
}

} // namespace

RegionalSettings RegionalSettings::fromWindowsFormats(const QLocale& locale,
                                                      const QString& shortDate,
                                                      const QString& timeFormat) {
    RegionalSettings r;
    r.locale = locale;
    if (const QString date = qtDatePattern(shortDate); !date.isEmpty())
        r.shortDateFormat = date;
    takeTimeFormat(timeFormat, r);
    return r;
}

RegionalSettings RegionalSettings::fromLocale(const QLocale& locale) {
    RegionalSettings r;
    if (locale.language() == QLocale::C)
        return r; // the C/POSIX locale names no short date: "m/d/yy", "/", ":"
    r.locale = locale;
    r.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    takeTimeFormat(locale.timeFormat(QLocale::ShortFormat), r);
    return r;
}

} // namespace tq
