#pragma once
#include "harvest/harvest.h"

#include <QByteArrayList>

namespace tq {

struct Settings;
struct RegionalSettings;

// The page for the streams in use, each caption with its picture's stamp.
QByteArrayList composePage(const Settings& settings, const UpdateState& state,
                           const RegionalSettings& regional);

} // namespace tq
