#include "platform/regional_settings.h"

#include <QRegularExpression>

namespace tq {

RegionalSettings RegionalSettings::fromLocale(const QLocale& locale) {
    RegionalSettings r;
    if (locale.language() == QLocale::C)
        return r; // the C/POSIX locale names no short date: "m/d/yy", "/", ":"
    r.locale = locale;
    r.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype h = time.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
    if (h >= 0) {
        r.hourLeadingZero =
            time.mid(h, 2) == QLatin1String("HH") || time.mid(h, 2) == QLatin1String("hh");
        qsizetype i = h;
        while (i < time.size() && (time[i] == u'H' || time[i] == u'h'))
            ++i;
        if (i < time.size() && !time[i].isLetter())
            r.timeSeparator = time[i];
    }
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
