#pragma once
#include "platform/clock.h"
#include "platform/regional_settings.h"
#include "window/gui_services.h"

namespace tq {

// What the main window reaches the outside world through.
struct Services {
    GuiServices& gui;
    const Clock& clock;
    RegionalSettings regional;
};

} // namespace tq
