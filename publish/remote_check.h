#pragma once
// A trial of the remote, as the user asks for it before relying on it: what
// publishing does, once, on a file of its own, each step said as it goes.
#include "publish/transfer.h"

#include <functional>

namespace tq {

// Connects, writes two temporary files, renames one over the other, removes
// what is left; stops at the first step that fails. `say` gets one line a
// step, "<step>: ok" or "<step>: FAILED: <reason>". True when all worked.
bool checkRemote(Transfer& transfer, const std::function<void(const QString&)>& say);

// The name the trial files are made beside, in the target's own folder: a
// check cut short leaves leftovers of it, which publishing removes.
inline constexpr char kCheckFileName[] = "QM57-check.txt";

} // namespace tq
