#pragma once
// The history's share of an update: after the page, bounded, so the live
// page never waits on it.
#include "platform/regional_settings.h"

namespace tq {

struct Settings;
struct UpdateState;
class UpdateContext;

void runHistoryStep(const Settings& settings, UpdateState& state, const RegionalSettings& regional,
                    UpdateContext& ctx);

} // namespace tq
