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

} // namespace

RegionalSettings RegionalSettings::fromLocale(const QLocale& locale) {
    RegionalSettings r;
    if (locale.language() == QLocale::C)
        return r; // the C/POSIX locale names no short date: "m/d/yy", "/", ":"
    r.locale = locale;
    r.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    takeTimeFormat(locale.timeFormat(QLocale::ShortFormat), r);
    return r;
}

RegionalSettings RegionalSettings::system() {
    // Dates follow LC_TIME: the first of LC_ALL, LC_TIME and LANG that is set.
    QByteArray name;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        name = qgetenv(variable);
        if (!name.isEmpty())
            break;
    }
    for (char cut : {'.', '@'}) // drop ".UTF-8", "@euro"
        if (const qsizetype at = name.indexOf(cut); at >= 0)
            name.truncate(at);
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return {};
    return fromLocale(QLocale(QString::fromLatin1(name)));
}

} // namespace tq
