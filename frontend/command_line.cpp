/*
 * Maps the command line to a RunMode and builds the usage text, both from one list of options.
 * argumentList() decodes what main() gets, runModeOf() looks its single option up in
 * commandOptions(), and usageText() walks the same list to print it. The list is built afresh at
 * each call from what service_host reports, so nothing is kept between calls.
 */
#include "frontend/command_line.h"
#include "platform/service_host.h"

#include <QDir>

namespace tq {

namespace {
// Help starts at this column; an option with its two leading spaces shares the line only up to 13
// characters, which leaves at least two spaces between.
constexpr int kHelpColumn = 15;
} // namespace

QList<CommandOption> commandOptions() {
    QList<CommandOption> options{
        {{QStringLiteral("--service")}, RunMode::Service, service_host::controlsText()}};
    // Without a registration text neither option is listed, and runModeOf() answers Unknown to
    // both.
    if (const QString registration = service_host::registrationText(); !registration.isEmpty()) {
        options.append(
            {{QStringLiteral("--install-service")}, RunMode::InstallService, registration});
        options.append({{QStringLiteral("--remove-service")},
                        RunMode::RemoveService,
                        QStringLiteral("remove the service from the system")});
    }
    if (const QString reload = service_host::reloadRequestText(); !reload.isEmpty())
        options.append({{QStringLiteral("--reload")}, RunMode::Reload, reload});
    options.append({{QStringLiteral("--check-remote")},
                    RunMode::CheckRemote,
                    QStringLiteral("try the remote host [Remote] names; say what works")});
    options.append({{QStringLiteral("--publisher")},
                    RunMode::Publisher,
                    QStringLiteral("the service's publishing process, on the socket\n"
                                   "TILEQUAY_PUBLISH_SOCKET names")});
    options.append({{QStringLiteral("--help"), QStringLiteral("-h")},
                    RunMode::Help,
                    QStringLiteral("this text")});
    options.append(
        {{QStringLiteral("--version")}, RunMode::Version, QStringLiteral("the version")});
    return options;
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

RunMode runModeOf(const QStringList& arguments) {
    // The first argument is the program's own name, so one argument or none means no option was
    // given.
    if (arguments.size() <= 1)
        return RunMode::Window;
    // One option at a time: "--help --version" makes three arguments and is Unknown, though each
    // is valid alone.
    if (arguments.size() > 2)
        return RunMode::Unknown;
    for (const CommandOption& option : commandOptions()) {
        if (option.names.contains(arguments[1]))
            return option.mode;
    }
    return RunMode::Unknown;
}

QString usageText(bool withWindow) {
    const QList<CommandOption> options = commandOptions();
    QStringList firsts;
    for (const CommandOption& option : options)
        firsts << option.names.first();
    const auto entry = [](const QString& names, QString help) {
        const QString indent(kHelpColumn, QLatin1Char(' '));
        // Later lines of a help text get their indent here, so the texts themselves carry bare
        // line breaks.
        help.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        const QString first = QStringLiteral("  ") + names;
        // "  --publisher" has 13 characters and is padded to 15; "  --check-remote" has 16, so its
        // help goes on the next line.
        if (first.size() < kHelpColumn - 1)
            return first.leftJustified(kHelpColumn) + help + QLatin1Char('\n');
        return first + QLatin1Char('\n') + indent + help + QLatin1Char('\n');
    };
    QString text = QStringLiteral("Usage: QM57 [%1]\n"
                                  "Keeps a web page of the latest pictures from up to 14 camera "
                                  "folders.\n\n")
                       .arg(firsts.join(QStringLiteral(" | ")));
    text += entry(QStringLiteral("(no option)"),
                  withWindow ? QStringLiteral("the window program")
                             : QStringLiteral("nothing: this build has no window"));
    for (const CommandOption& option : options)
        text += entry(option.names.join(QStringLiteral(", ")), option.help);
    return text + QLatin1Char('\n') + service_host::settingsText(withWindow) + QLatin1Char('\n');
}

QString anotherCopyText(const QString& settingsFile) {
    return QStringLiteral("Another QM57 is already running on \"%1\"; this one ends.")
        .arg(QDir::toNativeSeparators(settingsFile));
}

} // namespace tq
