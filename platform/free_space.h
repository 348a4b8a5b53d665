#pragma once
#include "platform/result.h"

#include <QByteArray>
#include <cstdint>

namespace tq::fs {

// Bytes an unprivileged writer can still use on the file system holding `path`.
Result<std::uint64_t> availableBytes(const QByteArray& path);

} // namespace tq::fs
