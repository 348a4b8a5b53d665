#pragma once
// What the window program needs to know of the folder it is in.
#include <QByteArray>

namespace tq::fs {

// Whether the window program keeps its settings file beside itself: on
// POSIX where the user may create files in `exeFolder` (not in a package's
// folder under /usr); on Windows always, where it is installed into a folder
// of the user's own.
bool settingsBesideProgram(const QByteArray& exeFolder);

} // namespace tq::fs
