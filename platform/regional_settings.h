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
    // From the environment's locale for times (LC_ALL, LC_TIME, LANG).
    static RegionalSettings system();
};

} // namespace tq
