#pragma once
#include <QStringList>

namespace tq {

enum class RunMode { Window, Service, InstallService, RemoveService, Help, Version, Unknown };

// The command line as main() gets it.
QStringList argumentList(int argc, char** argv);

// What the command line asks for; the window when it names nothing.
RunMode runModeOf(const QStringList& arguments);

// `withWindow`: the program that has the window, not the service's alone.
QString usageText(bool withWindow = true);

} // namespace tq
