#pragma once
#include <QIcon>

namespace tq {

// The program's icon with every size drawn for it (packaging/icons), for
// its windows and the taskbar.
QIcon programIcon();

} // namespace tq
