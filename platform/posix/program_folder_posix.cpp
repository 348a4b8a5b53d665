#include "platform/program_folder.h"

#include <fcntl.h>
#include <unistd.h>

namespace tq::fs {

bool settingsBesideProgram(const QByteArray& exeFolder) {
    const QByteArray folder = exeFolder.isEmpty() ? QByteArray(".") : exeFolder;
    // The effective user's rights, as the program's own opens have them.
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace tq::fs
