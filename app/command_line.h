#pragma once
#include <QStringList>

namespace tq {

enum class RunMode { Window, Service, InstallService, RemoveService, Help, Version, Unknown };

// What the command line asks for; the window when it names nothing.
RunMode runModeOf(const QStringList& arguments);

// `withWindow`: the program that has the window, not the service's alone.
QString usageText(bool withWindow = true);

} // namespace tq
