#pragma once
// The rules a reload holds the settings file to, for the service and its
// publishing process alike: a file that stayed the same for the quiet time
// (QuietFile), then taken only whole. What is refused leaves the previous
// settings in use.
#include "platform/result.h"
#include "settings/load_settings.h"

#include <QStringList>
#include <optional>

namespace tq {

struct Reread {
    std::optional<Settings> settings; // none: the previous ones stay
    QStringList refusals;             // why, a line each, for the journal
};

// The settings of `read`, the very bytes that stayed the same (never a
// read of the file again), or why they are refused.
Reread rereadSettings(const QByteArray& iniPath, const Result<QByteArray>& read);

} // namespace tq
