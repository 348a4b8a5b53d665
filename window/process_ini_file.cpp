/*
 * Loads the settings from the place sPathToExeFolder leads to, so that must be set first, then
 * fits the window to the primary screen and delivers the gathered notices.
 */
#include "core/paths.h"
#include "settings/settings_location.h"
#include "settings/window_placement.h"
#include "window/main_window.h"

#include <QGuiApplication>
#include <QScreen>

void TQM57f1::ProcessIniFile() {
    const tq::SettingsLocation where = tq::settingsLocation(sPathToExeFolder);
    settings = tq::loadSettings(where.folder, m_services.clock, m_services.regional);
    // Appended after the loader's own notices, so it comes last, and only when no ini file was
    // there yet.
    if (where.perUser && !settings.hadIniFileAlready)
        settings.notices.push_back(
            {tq::Notice::Kind::Box, tq::perUserSettingsText(sPathToExeFolder, settings.iniPath)});
    state.currentFolder = tq::startFolder();
    const tq::SettingsValues& v = settings.values;
    const auto place = tq::placeOnScreen({v.left, v.top, v.width, v.height},
                                         QGuiApplication::primaryScreen()->availableGeometry());
    move(place.left, place.top);
    resize(place.width, place.height);
    for (const tq::Notice& notice : settings.notices) {
        if (notice.kind == tq::Notice::Kind::Box)
            m_services.gui.showMessage(notice.text);
        else
            PostMsg(notice.text);
    }
    // Comes after the loop so that the notices are delivered before the program is asked to end.
    if (settings.terminate)
        m_services.gui.requestTerminate();
}
