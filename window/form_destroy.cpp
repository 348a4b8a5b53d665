/*
 * Writes the settings back with the window's current geometry, unless hadIniFileAlready is false,
 * and shows a message if that fails.
 */
#include "window/main_window.h"

void TQM57f1::FormDestroy() {
    if (!settings.hadIniFileAlready)
        return;
    tq::SettingsValues v = settings.values;
    v.howManyImages = settings.streams;
    v.top = y();
    v.left = x();
    v.height = height();
    v.width = width();
    if (const auto notSaved = tq::writeBackSettings(settings.iniPath, v, settings.streams))
        m_services.gui.showMessage(*notSaved);
}
