#pragma once
#include <QByteArray>

namespace tq {

// QM57 --check-remote: tries the remote the settings file names, without
// writing the settings file or publishing the page; says each step on
// standard output. 0 when publishing works, 1 when it does not, 2 when the
// settings name no remote.
int runRemoteCheck(const QByteArray& settingsFile);

} // namespace tq
