#include "hung_mount.h"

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

void HungMount::release() {
    if (m_fd < 0)
        return;
    ::umount2(m_dir.constData(), MNT_DETACH);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace tqtest
