#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tq {

enum class RunMode {
    Window,
    Service,
    InstallService,
    RemoveService,
    CheckRemote,
    Publisher,
    Reload,
    Help,
    Version,
    Unknown
};

// One option of the command line: runModeOf() reads these, usageText()
// prints them, so the two cannot part.
struct CommandOption {
    QStringList names; // the first is the one the usage line shows
    RunMode mode;
    QString help; // its lines in the usage text, the later ones indented
};

// The options the programs take on this system (--install-service and
// --remove-service only where the program registers itself, --reload only
// where the service manager waits on it).
QList<CommandOption> commandOptions();

// The command line as main() gets it.
QStringList argumentList(int argc, char** argv);

// What the command line asks for; the window when it names nothing.
RunMode runModeOf(const QStringList& arguments);

// `withWindow`: the program that has the window, not the service's alone.
QString usageText(bool withWindow = true);

// Said by a program started on a settings file another one already runs on.
QString anotherCopyText(const QString& settingsFile);

} // namespace tq
