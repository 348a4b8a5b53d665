/*
 * Times how long a file's content has stayed the same, starting anew at each change.
 */
#include "service/quiet_file.h"

namespace tq {

bool QuietFile::look(qint64 nowMs, const std::optional<QByteArray>& content) {
    if (!m_since || content != m_content) {
        m_since = nowMs;
        m_content = content;
        return false;
    }
    return nowMs - *m_since >= kReloadSettleMs;
}

} // namespace tq
