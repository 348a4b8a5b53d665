#pragma once
// How the POSIX file services tell that another process still writes a file.
namespace tq::fs::posix {

enum class WriterState {
    None,    // a read lease is held: no writer now, and a writer that opens
             // the file waits until the descriptor is closed
    Busy,    // some process has the file open for writing or write-locked
    Unknown, // neither a lease nor a lock tells; compare size and time instead
};

// Takes a read lease on `fd` (opened read-only) when it can; closing the
// descriptor releases it.
WriterState probeWriters(int fd);

// True when another process holds a POSIX write lock on any part of the file.
bool hasForeignWriteLock(int fd);

} // namespace tq::fs::posix
