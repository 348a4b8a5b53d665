/*
 * Confines the calling process to reading standard input, writing standard output and managing its
 * memory, and moves bytes over those two streams. In confine the limits and the privilege flag
 * come before the filter, which lets neither setrlimit nor prctl through. Once the filter is
 * loaded, a call outside its list ends the process instead of returning an error.
 */
#include "platform/confined_process.h"
#include "platform/posix/byte_copy.h"
#include "platform/posix/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tq::confined {

Status confine(std::uint64_t memoryBytes, int cpuSeconds) {
    const rlimit memory{memoryBytes, memoryBytes};
    const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
    const rlimit none{0, 0};
    // With no descriptors allowed, none can be opened any more, but those already open go on
    // working. With a file size of zero, standard output has to be a pipe or the like, not a
    // regular file that must grow.
    if (::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0 ||
        ::setrlimit(RLIMIT_NOFILE, &none) != 0 || ::setrlimit(RLIMIT_FSIZE, &none) != 0)
        return fs::posix::failure(errno);
    // The kernel takes a filter from an unprivileged process only once this is set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fs::posix::failure(errno);
    // The allocator's first call may look for memory in ways of its own: made
    // before the filter closes them.
    std::free(std::malloc(1 << 20));
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return fs::posix::failure(ENOMEM);
    int rc = 0;
    // Reads of standard input and writes of standard output alone.
    rc |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(read), 1,
                             SCMP_A0(SCMP_CMP_EQ, STDIN_FILENO));
    rc |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                             SCMP_A0(SCMP_CMP_EQ, STDOUT_FILENO));
    for (const int call :
         {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
          SCMP_SYS(futex), SCMP_SYS(rt_sigreturn), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        rc |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    // An incomplete filter is not loaded: a missing rule would kill the process at its first
    // permitted call.
    if (rc == 0)
        rc = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (rc != 0)
        return fs::posix::failure(-rc);
    return {};
}

Result<QByteArray> readInput(std::int64_t maxBytes) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fs::posix::failure(errno);
        }
        // Checked before appending, so exactly maxBytes still passes: with a limit of 100000,
        // chunks of 65536 and 34464 fit, and one more byte gives EFBIG.
        if (bytes.size() + n > maxBytes)
            return fs::posix::failure(EFBIG);
        bytes.append(buffer, n);
    }
}

Status writeOutput(const QByteArray& bytes) {
    if (!fs::posix::writeAll(STDOUT_FILENO, bytes.constData(), std::size_t(bytes.size())))
        return fs::posix::failure(errno);
    return {};
}

} // namespace tq::confined
