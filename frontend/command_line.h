#pragma once
#include <QStringList>

namespace tq {

enum class RunMode {
    Window,
    Service,
    InstallService,
    RemoveService,
    CheckRemote,
    Publisher,
    Help,
    Version,
    Unknown
};

// The command line as main() gets it.
QStringList argumentList(int argc, char** argv);

// What the command line asks for; the window when it names nothing.
RunMode runModeOf(const QStringList& arguments);

// `withWindow`: the program that has the window, not the service's alone.
QString usageText(bool withWindow = true);

// Said by a program started on a settings file another one already runs on.
QString anotherCopyText(const QString& settingsFile);

} // namespace tq
