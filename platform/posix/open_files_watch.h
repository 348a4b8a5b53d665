#pragma once
// Which files in the stream folders some process holds open, or wrote since
// it last closed them, told by inotify. An FTP server or rsync --inplace may
// open a picture long before it writes and take no lock: its times and bytes
// look settled, yet moving or publishing it would cut the upload short.
#include <string>

namespace tq::fs::posix {

enum class Use {
    Unknown, // no news of the file since the folder was watched, or events were lost
    Idle,    // closed by everyone who opened it, unwritten since
    InUse,   // open somewhere, or written since its last close
};

// Watches the folder open as `dirFd` from now on (once per folder). Files
// opened before stay Unknown until they are closed.
void watchForOpenFiles(int dirFd);

// What is known of `name` in the folder `dirFd`, counting `ownOpens` opens of
// this process's own as none. Events this process caused before the call
// (its own opens and closes) are always taken into account.
Use useOf(int dirFd, const std::string& name, int ownOpens = 0);

// After this process renamed `name` out of the folder `dirFd`: whether some
// process had it open or written at that moment (it opened it between the
// last look and the rename), so that the move can be undone.
bool wasInUseWhenMoved(int dirFd, const std::string& name, int ownOpens = 0);

} // namespace tq::fs::posix
