/*
 * Harvests the streams directly in the calling thread, with messages going to PostMsg.
 */
#include "core/update_context.h"
#include "window/main_window.h"

void TQM57f1::CopyFiles(std::uint8_t bHowMany) {
    tq::UpdateContext ctx(m_services.clock, [this](const QString& msg) { PostMsg(msg); });
    tq::harvestStreams(settings, bHowMany, state, ctx);
}
