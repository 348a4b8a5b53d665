#pragma once
// Where the main window goes on the screen.
#include <QRect>
#include <cstdint>

namespace tq {

struct WindowPlace {
    std::int32_t left{0}, top{0}, width{0}, height{0};
};

// The place and size the settings ask for, unless that leaves the window out
// of reach on `screen`: a size larger than the screen is cut to it, and a
// left or top edge that leaves too little of the title bar on the screen is
// moved just far enough to show the whole window. A window that can be taken
// hold of keeps its place, even partly off the screen.
WindowPlace placeOnScreen(const WindowPlace& wanted, const QRect& screen);

} // namespace tq
