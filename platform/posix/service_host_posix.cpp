#include "platform/service_host.h"
#include "platform/service_manager.h"

#include <cerrno>
#include <cstring>

namespace tq::service_host {

// systemd starts the program as it is; it talks back through service_manager.
int run(const std::function<int()>& service) {
    return service();
}

namespace {
Failure byTheUnit() {
    return Failure{QStringLiteral("On Linux the service is the systemd unit tilequay.service, "
                                  "installed with the tilequay-daemon package"),
                   {}};
}
} // namespace

Status install(const QString&) {
    return byTheUnit();
}

Status remove() {
    return byTheUnit();
}

QString registrationText() {
    return {};
}

QString controlsText() {
    return QStringLiteral("no window: update on the timer, on SIGUSR1 at once; SIGHUP re-reads\n"
                          "the settings, SIGTERM ends; logs to standard error");
}

QString settingsText(bool withWindow) {
    const QString daemon = QStringLiteral("The tilequay-daemon package's service reads\n"
                                          "/usr/lib/tilequay/QM57ini.txt, a link to "
                                          "/etc/tilequay/QM57ini.txt.");
    if (!withWindow)
        return QStringLiteral("Settings: QM57ini.txt beside the program. ") + daemon;
    return QStringLiteral("Settings: QM57ini.txt beside the program where you may write in its "
                          "folder, else\n$XDG_CONFIG_HOME/tilequay/QM57ini.txt (by default "
                          "~/.config/tilequay/); --service\nreads the one beside the program. ") +
           daemon;
}

QString missingLinkedSettingsHint(const QString& target) {
    if (target != QLatin1String("/etc/tilequay/QM57ini.txt"))
        return {};
    return QStringLiteral("It is the tilequay-daemon package's; to have it back as installed: "
                          "apt-get install --reinstall -o Dpkg::Options::=--force-confmiss "
                          "tilequay-daemon");
}

QString sandboxHint(const QString& logged) {
    // The reason's text as this process words it, whatever the locale.
    static const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    if (!service_manager::present() || !logged.contains(readOnly))
        return {};
    return QStringLiteral("The service may write only in its unit's ReadWritePaths= (as installed, "
                          "/srv/tilequay): to add a folder, run \"systemctl edit tilequay\", "
                          "write the two lines \"[Service]\" and \"ReadWritePaths=/your/folder\", "
                          "then run \"systemctl restart tilequay\".");
}

} // namespace tq::service_host
