#pragma once
// One program at a time on one settings file: two would sweep, copy and
// save into the same folders. The lock is on the folder that holds the
// file (one settings file to a folder) and goes with the process, so a
// program that crashed leaves nothing behind that stops the next one.
#include <QByteArray>
#include <cstdint>

namespace tq {

class InstanceLock {
  public:
    // For the settings file at `settingsPath` (UTF-8); held until destroyed.
    explicit InstanceLock(const QByteArray& settingsPath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Another program holds it. False also where the system could not be
    // asked (a folder that cannot be opened, a file system without locks):
    // the program then runs as it always did.
    bool heldElsewhere() const { return m_heldElsewhere; }

  private:
    std::intptr_t m_handle{-1};
    bool m_heldElsewhere{false};
};

} // namespace tq
