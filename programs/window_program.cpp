#include "core/constants.h"
#include "frontend/command_line.h"
#include "frontend/remote_check_command.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/parent_console.h"
#include "platform/regional_settings.h"
#include "service/publishing_process.h"
#include "service/service.h"
#include "settings/settings_location.h"
#include "window/gui_services.h"
#include "window/main_window.h"
#include "window/messages_window.h"
#include "window/program_icon.h"

#include <QApplication>
#include <cstdio>

namespace {

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(tq::programIcon());
    tq::QtGuiServices gui;
    tq::SystemClock clock;
    tq::Services services{gui, clock, tq::RegionalSettings::system()};
    const QByteArray exe = gui.executablePath().toUtf8();
    const QByteArray settingsFile =
        tq::settingsLocation(exe.left(exe.lastIndexOf('/') + 1)).folder + kIniFileName;
    // Held until runWindow returns. Declared before the windows, it is destroyed after them, so
    // the settings file stays claimed while they shut down. Copies with different settings files
    // use different locks.
    const tq::InstanceLock lock(settingsFile);
    if (lock.heldElsewhere()) {
        gui.showMessage(tq::anotherCopyText(QString::fromUtf8(settingsFile)));
        return 1;
    }

    TQM57f1 mainWindow(services);
    TQM57MsgsF1 messages;
    mainWindow.setMessagesWindow(&messages);
    // A request to end may come while the windows are being built; the event loop is then never
    // entered.
    if (!gui.terminateRequested()) {
        messages.show();
        mainWindow.show();
        mainWindow.activateWindow();
        app.exec();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const tq::RunMode mode = tq::runModeOf(tq::argumentList(argc, argv));
    if (mode != tq::RunMode::Window)
        (void)tq::console::useParentConsole(); // a window program: no console of its own
    switch (mode) {
    case tq::RunMode::Window:
        return runWindow(argc, argv);
    case tq::RunMode::Service:
    case tq::RunMode::InstallService:
    case tq::RunMode::RemoveService:
    case tq::RunMode::Reload:
        return tq::runServiceMode(mode, argc, argv);
    case tq::RunMode::CheckRemote: {
        QCoreApplication app(argc, argv);
        const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
        return tq::runRemoteCheck(tq::settingsLocation(exe.left(exe.lastIndexOf('/') + 1)).folder +
                                  kIniFileName);
    }
    case tq::RunMode::Publisher:
        return tq::runPublishingProcess(argc, argv);
    case tq::RunMode::Help:
        std::fputs(qPrintable(tq::usageText()), stdout);
        return 0;
    case tq::RunMode::Version:
        std::printf("%s\n", ver);
        return 0;
    case tq::RunMode::Unknown:
        break;
    }
    std::fputs(qPrintable(tq::usageText()), stderr);
    return 2;
}
