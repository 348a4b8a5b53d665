#pragma once
#include <QChar>
#include <QLocale>
#include <QString>

namespace tq {

// What the program takes from the user's regional settings.
struct RegionalSettings {
    QLocale locale{QLocale::c()};
    QString shortDateFormat{QStringLiteral("M/d/yy")}; // Qt date pattern, separators included
    QChar timeSeparator{u':'};
    bool hourLeadingZero{true};

    static RegionalSettings fromLocale(const QLocale& locale);
    // From Windows' own patterns: a short date such as "dd.MM.yyyy" and a
    // time format such as "HH:mm:ss"; `locale` gives the digits.
    static RegionalSettings fromWindowsFormats(const QLocale& locale, const QString& shortDate,
                                               const QString& timeFormat);
    // The user's own: on Windows the regional settings, the user's changes
    // included; elsewhere the locale for times (LC_ALL, LC_TIME, LANG).
    static RegionalSettings system();
};

} // namespace tq
