#pragma once
// QM57 --publisher: the service's second process, the only one with a
// network. It takes each page the service hands over on a local socket and
// publishes it to the remote host the settings name; it never reads the
// stream folders, and writes nothing here.
#include <QByteArray>

namespace tq {

// The socket both sides use, from the environment (the units set it).
QByteArray publishSocketPath();

// Runs until SIGTERM; SIGHUP re-reads the settings. The exit status.
int runPublishingProcess(int argc, char** argv);

} // namespace tq
