/*
 * Builds the services, then the two windows, and runs the event loop.
 */
#include "app/gui_services.h"
#include "app/main_window.h"
#include "app/messages_window.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tq::QtGuiServices gui;
    tq::SystemClock clock;
    tq::Services services{gui, clock, tq::RegionalSettings::system()};

    TQM57f1 mainWindow(services);
    TQM57MsgsF1 messages;
    mainWindow.setMessagesWindow(&messages);
    // Building the main window can already request termination; then neither window is shown and
    // the loop is not entered.
    if (!gui.terminateRequested()) {
        messages.show();
        mainWindow.show();
        mainWindow.activateWindow();
        app.exec();
    }
    return 0;
}
