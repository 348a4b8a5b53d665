/*
 * Answers yes to settings beside the program for every path.
 */
#include "platform/program_folder.h"

namespace tq::fs {

bool settingsBesideProgram(const QByteArray&) {
    return true;
}

} // namespace tq::fs
