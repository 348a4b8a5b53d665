#pragma once
// The service's log: one line on standard error per thing the window would
// have shown, with the priority prefix the journal reads.
#include <QString>

namespace tq::log {

enum class Priority { Error = 3, Warning = 4, Notice = 6 };

// Safe to call from any thread; line breaks in `text` become blanks.
void line(Priority priority, const QString& text);

inline void error(const QString& text) {
    line(Priority::Error, text);
}
inline void warning(const QString& text) {
    line(Priority::Warning, text);
}
inline void notice(const QString& text) {
    line(Priority::Notice, text);
}

} // namespace tq::log
