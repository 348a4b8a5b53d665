#pragma once
#include <QByteArrayView>

namespace tq::fs::posix {

// The system's wildcard rule: '*' and '?' never match a leading dot, as in
// the shell and glob(), so hidden files (an upload's temporary name) are no
// pictures. Letter case is ignored as everywhere in the program.
bool matchesPattern(QByteArrayView pattern, QByteArrayView name);

} // namespace tq::fs::posix
