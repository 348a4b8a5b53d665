#include "app/main_window.h"
#include "core/paths.h"

void TQM57f1::ProcessIniFile() {
    settings = tq::loadSettings(sPathToExeFolder, m_services.clock, m_services.regional);
    state.currentFolder = tq::startFolder();
    move(settings.values.left, settings.values.top);
    resize(settings.values.width, settings.values.height);
    for (const tq::Notice& notice : settings.notices) {
        if (notice.kind == tq::Notice::Kind::Box)
            m_services.gui.showMessage(notice.text);
        else
            PostMsg(notice.text);
    }
    if (settings.terminate)
        m_services.gui.requestTerminate();
}
