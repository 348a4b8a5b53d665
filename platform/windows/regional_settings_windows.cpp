#include "platform/regional_settings.h"

#include <windows.h>

namespace tq {
namespace {

// One of the user's settings; the user's own changes win over the locale's.
QString userSetting(LCTYPE type) {
    wchar_t buffer[128];
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, int(std::size(buffer)));
    return n > 1 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

} // namespace

RegionalSettings RegionalSettings::system() {
    // Windows keeps them for the user, not in the environment: LANG and
    // the like that a wine session passes through mean nothing here.
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    const QLocale locale = n > 1 ? QLocale(QString::fromWCharArray(name, n - 1)) : QLocale::c();
    const QString shortDate = userSetting(LOCALE_SSHORTDATE);
    if (shortDate.isEmpty())
        return {};
    return fromWindowsFormats(locale, shortDate, userSetting(LOCALE_STIMEFORMAT));
}

} // namespace tq
