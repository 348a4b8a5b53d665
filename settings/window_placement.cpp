#include "settings/window_placement.h"

#include <algorithm>

namespace tq {
namespace {

// Enough of the title bar to take hold of with the mouse.
constexpr std::int64_t kGrip = 40;

// The nearest edge that shows all of `size` (at most `room`) in
// [first, first + room).
std::int64_t edgeShowingAll(std::int64_t edge, std::int64_t size, std::int64_t first,
                            std::int64_t room) {
    return std::clamp(edge, first, first + room - std::max<std::int64_t>(size, 0));
}

} // namespace

WindowPlace placeOnScreen(const WindowPlace& wanted, const QRect& screen) {
    if (!screen.isValid())
        return wanted;
    const std::int64_t width = std::min<std::int64_t>(wanted.width, screen.width());
    const std::int64_t height = std::min<std::int64_t>(wanted.height, screen.height());
    std::int64_t left = wanted.left, top = wanted.top;
    // Across: some of the title bar's width on the screen will do.
    const std::int64_t overlap = std::min(left + std::max<std::int64_t>(width, 1),
                                          std::int64_t(screen.left()) + screen.width()) -
                                 std::max(left, std::int64_t(screen.left()));
    if (overlap < std::clamp<std::int64_t>(width, 1, kGrip))
        left = edgeShowingAll(left, width, screen.left(), screen.width());
    // Down: the title bar is the top edge, which must be on the screen.
    const std::int64_t bar = std::clamp<std::int64_t>(height, 1, kGrip);
    if (top < screen.top() || top + bar > std::int64_t(screen.top()) + screen.height())
        top = edgeShowingAll(top, height, screen.top(), screen.height());
    return {std::int32_t(left), std::int32_t(top), std::int32_t(width), std::int32_t(height)};
}

} // namespace tq
