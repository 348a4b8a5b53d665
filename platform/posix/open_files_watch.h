#pragma once
// Which files in the stream folders some process holds open, or wrote since
// it last closed them, told by inotify. An FTP server or rsync --inplace may
// open a picture long before it writes and take no lock: its times and bytes
// look settled, yet moving or publishing it would cut the upload short.
#include "platform/utc_time.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tq::fs::posix {

enum class Use {
    Unknown, // not seen open or written (or events were lost): the other checks tell
    InUse,   // open somewhere, or written since its last close
};

// A watched folder, told by its identity: the questions below then cost no
// look at the folder itself.
struct WatchedFolder {
    dev_t dev{};
    ino_t ino{};
};

// Watches the folder open as `dirFd` from now on (once per folder). A file
// opened before is known in use only once it is written. Nothing when the
// folder cannot be watched.
std::optional<WatchedFolder> watchForOpenFiles(int dirFd);

// What is known of `name` in `folder`, counting `ownOpens` opens of this
// process's own as none. Events this process caused before the call (its
// own opens and closes) are always taken into account.
Use useOf(const WatchedFolder& folder, const std::string& name, int ownOpens = 0);

// The folder is about to be listed: from now on each name changed in it
// (written, re-dated, created, removed, renamed) is noted until the next
// listing.
void listingBegins(const WatchedFolder& folder);

// useOf before a step (a move, a copy) that asks again after it, and also
// whether `name` may have changed since the folder's last listing began.
// Only a local file system tells every change to the watch: elsewhere, and
// after lost events, every name may have. Right after wasInUseWhenMoved the
// queue is not read again: what came since is heard after the step.
// `everyChangeHeardSince`, on a local file system only: from when on every
// open, write and close in the folder was heard (since the watch began, or
// since events were last lost). A file last written after that whose use is
// Unknown was closed by every writer it had.
struct NameNews {
    Use use{Use::Unknown};
    bool changedSinceListing{true};
    std::optional<UtcTime> everyChangeHeardSince;
};
NameNews newsOf(const WatchedFolder& folder, const std::string& name, int ownOpens = 0);

// After this process renamed `name` out of `folder`: whether some process
// had it open or written at that moment (it opened it between the last look
// and the rename), so that the move can be undone.
bool wasInUseWhenMoved(const WatchedFolder& folder, const std::string& name, int ownOpens = 0);

// After such a move was undone: `name` is known as it was before the move.
void movedBack(const WatchedFolder& folder, const std::string& name);

// Tests only: called with the name asked about and the opens counted as the
// caller's own, after useOf answered (`movedOut` false) and before
// wasInUseWhenMoved looks (true), so that a test can act in the moment
// between a look and the step it guards. Empty: nothing is called.
using AskedHook = std::function<void(const std::string& name, int ownOpens, bool movedOut)>;
void setAskedHookForTests(AskedHook hook);

} // namespace tq::fs::posix
