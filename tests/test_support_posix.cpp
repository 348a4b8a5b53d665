/*
 * Wraps system calls so that tests can set and read file attributes and change the umask, user or
 * mounts. The scoped objects make their change in the constructor and undo it in the destructor,
 * also when a test returns early. A file time that cannot be set ends the run through qFatal; the
 * other helpers that report failure do so by value.
 */
#include "test_support_posix.h"

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>

namespace tqtest {

// Names are bytes here: no conversion may lose one.
void setMtime(const QByteArray& path, std::int64_t utc) {
    const struct timespec times[2] = {{time_t(utc), 0}, {time_t(utc), 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", path.constData());
}

void setMtimeNs(const QByteArray& path, std::int64_t utc, long nanoseconds) {
    // Both times, as a utime() call sets them: the last write alone would
    // reach a watch as a write.
    const struct timespec times[2] = {{time_t(utc), nanoseconds}, {time_t(utc), nanoseconds}};
    // Sets the time of a symbolic link itself, where setMtime reaches its target.
    if (::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qFatal("utimensat %s", path.constData());
}

mode_t modeOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t ownerOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

ScopedUmask::ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(m_old);
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

int runAsNobody(const std::function<int()>& action) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const gid_t nogroup = kNobody;
        // Groups go before the user: without root's rights the process could no longer change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(255);
        ::_exit(action() & 0x7f);
    }
    int status = 0;
    // 255 is kept for a failed drop, as results are cut to seven bits: 128 comes back as 0, -1 as
    // 127.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

TmpfsMount::TmpfsMount(const QByteArray& dir, const QByteArray& options) : m_dir(dir) {
    m_mounted = ::mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) == 0;
}

TmpfsMount::~TmpfsMount() {
    // Detaches even while files in it are open.
    if (m_mounted)
        ::umount2(m_dir.constData(), MNT_DETACH);
}

bool TmpfsMount::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", m_dir.constData(), "tmpfs", flags, nullptr) == 0;
}

// Contents go before their folder, which must be empty to be removed; links are removed, not
// followed.
RemoveTreeAtEnd::~RemoveTreeAtEnd() {
    ::nftw(
        m_dir.constData(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace tqtest
