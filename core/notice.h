#pragma once
#include <QString>

namespace tq {

// Something the program tells the user: a box that waits for OK in the
// window, a line in the Messages window.
struct Notice {
    enum class Kind { Box, Line };
    Kind kind;
    QString text;
    bool operator==(const Notice&) const = default;
};

} // namespace tq
