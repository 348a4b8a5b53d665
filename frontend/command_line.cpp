/*
 * Turns the program's arguments into a RunMode and builds the usage text and the notice about a
 * second copy. It only returns values; acting on the mode and showing the texts is left to the
 * caller.
 */
#include "frontend/command_line.h"
#include "platform/service_host.h"

#include <QDir>

namespace tq {

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Counts the program's own name as the first argument, so a single option makes a list of two.
// "QM57 --service" gives Service, while "QM57 --service --help" has three entries and gives
// Unknown. Options match whole and in exact case.
RunMode runModeOf(const QStringList& arguments) {
    if (arguments.size() <= 1)
        return RunMode::Window;
    if (arguments.size() > 2)
        return RunMode::Unknown;
    const QString& option = arguments[1];
    if (option == QLatin1String("--service"))
        return RunMode::Service;
    if (option == QLatin1String("--install-service"))
        return RunMode::InstallService;
    if (option == QLatin1String("--remove-service"))
        return RunMode::RemoveService;
    if (option == QLatin1String("--check-remote"))
        return RunMode::CheckRemote;
    if (option == QLatin1String("--publisher"))
        return RunMode::Publisher;
    if (option == QLatin1String("--help") || option == QLatin1String("-h"))
        return RunMode::Help;
    if (option == QLatin1String("--version"))
        return RunMode::Version;
    // A misspelled option ends here instead of opening the window as no option would.
    return RunMode::Unknown;
}

QString usageText(bool withWindow) {
    const QString noOption =
        withWindow ? QStringLiteral("the window program")
                   : QStringLiteral("nothing: this build has no window, only --service");
    // One arg() call fills in all three places, so a percent sign within an inserted text is not
    // taken for a marker. Nothing separates %3 from the --check-remote line, so the registration
    // text has to end in a line break of its own unless it is empty.
    return QStringLiteral("Usage: QM57 [--service | --check-remote | --help | --version]\n"
                          "Keeps a web page of the latest pictures from up to 14 camera folders.\n"
                          "\n"
                          "  (no option)  %1\n"
                          "  --service    %2\n"
                          "%3"
                          "  --check-remote\n"
                          "               try the remote host [Remote] names; say what works\n"
                          "  --publisher  the service's publishing process, on the socket\n"
                          "               TILEQUAY_PUBLISH_SOCKET names\n"
                          "  --help       this text\n"
                          "  --version    the version\n"
                          "\n"
                          "Settings: QM57ini.txt beside the executable.\n")
        .arg(noOption, service_host::controlsText(), service_host::registrationText());
}

QString anotherCopyText(const QString& settingsFile) {
    return QStringLiteral("Another QM57 is already running on \"%1\"; this one ends.")
        .arg(QDir::toNativeSeparators(settingsFile));
}

} // namespace tq
