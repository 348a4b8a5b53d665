// The service's own program: the engine with no window, linked to Qt Core
// only, so that a machine without a desktop installs no GUI libraries.
#include "core/constants.h"
#include "frontend/command_line.h"
#include "frontend/remote_check_command.h"
#include "service/publishing_process.h"
#include "service/service.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    const tq::RunMode mode = tq::runModeOf(tq::argumentList(argc, argv));
    switch (mode) {
    case tq::RunMode::Service:
    case tq::RunMode::InstallService:
    case tq::RunMode::RemoveService:
    case tq::RunMode::Reload:
        return tq::runServiceMode(mode, argc, argv);
    case tq::RunMode::CheckRemote: {
        QCoreApplication app(argc, argv);
        const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
        return tq::runRemoteCheck(exe.left(exe.lastIndexOf('/') + 1) + kIniFileName);
    }
    case tq::RunMode::Publisher:
        return tq::runPublishingProcess(argc, argv);
    case tq::RunMode::Help:
        std::fputs(qPrintable(tq::usageText(false)), stdout);
        return 0;
    case tq::RunMode::Version:
        std::printf("%s\n", ver);
        return 0;
    case tq::RunMode::Window:
    case tq::RunMode::Unknown:
        break;
    }
    std::fputs(qPrintable(tq::usageText(false)), stderr);
    return 2;
}
