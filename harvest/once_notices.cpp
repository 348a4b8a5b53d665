#include "harvest/once_notices.h"
#include "core/update_context.h"

namespace tq {

void OnceNotices::post(const QByteArray& key, const QString& line, const UpdateContext& ctx) {
    if (m_now.contains(key))
        return;
    m_now.insert(key);
    if (!m_before.contains(key))
        ctx.post(line);
}

} // namespace tq
