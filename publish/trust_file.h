#pragma once
// The CA file as a connection uses it, read by the program and handed to
// the library as bytes: a FIFO there would otherwise hold the library's
// open, and a file others may change would let them add an authority.
#include "platform/result.h"

#include <QByteArray>

namespace tq {

// The user's own file, a regular one, at most kMostTrustFileBytes; empty
// where [Remote] names none.
Result<QByteArray> readCaFile(const QByteArray& path);

} // namespace tq
