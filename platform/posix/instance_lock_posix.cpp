#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tq {

InstanceLock::InstanceLock(const QByteArray& settingsPath) {
    const qsizetype cut = settingsPath.lastIndexOf('/');
    const QByteArray folder = cut < 0 ? QByteArray(".") : settingsPath.left(cut + 1);
    // flock, not a lock file: needs no right to write there, and a lock on
    // the folder outlives the settings file being replaced when saved.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_handle = fd;
        return;
    }
    m_heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
}

InstanceLock::~InstanceLock() {
    if (m_handle >= 0)
        ::close(int(m_handle));
}

} // namespace tq
