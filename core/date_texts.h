#pragma once
#include "core/date_time.h"
#include "platform/regional_settings.h"

#include <QString>

namespace tq {

QString shortDateText(TDateTime dt, const RegionalSettings& r);
// Hours (leading zero only when the settings ask), minutes and seconds.
QString timeText(int hour, int minute, int second, const RegionalSettings& r);
// The date, then, unless the time is midnight, a blank and the time.
QString defaultDateTimeText(TDateTime dt, const RegionalSettings& r);
// A line of the Messages window: date, ", ", time, ":", message.
QString messageLine(TDateTime now, const QString& message, const RegionalSettings& r);

} // namespace tq
