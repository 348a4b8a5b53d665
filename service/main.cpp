// The service's own program: the engine with no window, linked to Qt Core
// only, so that a machine without a desktop installs no GUI libraries.
#include "app/command_line.h"
#include "core/constants.h"
#include "platform/service_host.h"
#include "service/service.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (tq::runModeOf(arguments)) {
    case tq::RunMode::Service:
        return tq::service_host::run([&] {
            QCoreApplication app(argc, argv);
            return tq::runService();
        });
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
