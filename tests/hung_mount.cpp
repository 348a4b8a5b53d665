/*
 * Mounts a FUSE file system on a descriptor this process holds but never serves, so that accesses
 * block in the kernel. A set m_fd means the mount stands, and both the success test and the
 * teardown rely on it. A failed constructor leaves it at -1 and keeps the reason instead.
 */
#include "hung_mount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tqtest {

HungMount::HungMount(const QByteArray& dir) : m_dir(dir) {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        m_why = "/dev/fuse: " + QByteArray(std::strerror(errno));
        return;
    }
    // The kernel ties the mount to the open descriptor by its number; rootmode is octal, and 40000
    // marks a directory.
    const QByteArray options =
        "fd=" + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("tq-hung", dir.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) !=
        0) {
        m_why = "mount: " + QByteArray(std::strerror(errno));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

HungMount::~HungMount() {
    release();
}

// Looks at least once, even with a timeout of 0, then every 20 ms.
bool HungMount::waitedOnBy(qint64 pid, int timeoutMs) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QElapsedTimer clock;
    clock.start();
    do {
        // The kernel function a blocked thread sleeps in: FUSE's own while
        // its request waits for the server that never answers.
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile wchan(tasks + u'/' + tid + QStringLiteral("/wchan"));
            if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().startsWith("fuse_"))
                return true;
        }
        QThread::msleep(20);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

// Resetting m_fd makes a second call, such as the destructor's, do nothing.
void HungMount::release() {
    if (m_fd < 0)
        return;
    ::umount2(m_dir.constData(), MNT_DETACH);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace tqtest
