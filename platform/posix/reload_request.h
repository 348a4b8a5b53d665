#pragma once
// "QM57 --reload" and the service it asks: the SIGHUP it queues carries this
// value, so that only such a waiter is answered (with SIGUSR2) once the
// settings were read again; a plain SIGHUP is answered by nobody.

namespace tq::posix {

constexpr int kReloadAwaited = 0x54515231; // "TQR1"

} // namespace tq::posix
