#pragma once
// A process that holds the remote's password keeps its memory to itself:
// no core file (where a crash would write the password to the disk) and no
// other process reading it, the same user's included.
namespace tq::os {

// Once it is the process's whole life: the system gives no way back.
void keepMemoryPrivate();

// Whether it is so; false where the system cannot tell.
bool memoryIsPrivate();

} // namespace tq::os
