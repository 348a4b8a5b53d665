#pragma once
// Fixtures that need a POSIX system: users, permissions, mounts.
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace tqtest {

void setMtimeNs(const QByteArray& path, std::int64_t utc, long nanoseconds);

// Permission bits (07777) of a file, links followed; 0 when it is missing.
mode_t modeOf(const QByteArray& path);
uid_t ownerOf(const QByteArray& path);

// The umask set for the lifetime of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();

  private:
    mode_t m_old;
};

// CI runs as root, people as themselves while a server writes as another
// user: rows about permissions run `action` in a child process that drops to
// nobody/nogroup (65534). Returns what `action` returned, or -1 when the child
// could not drop its rights or died. Only root can drop to nobody.
inline constexpr uid_t kNobody = 65534;
bool runningAsRoot();
int runAsNobody(const std::function<int()>& action);

// A tmpfs mounted on a folder for the lifetime of the object (root only).
class TmpfsMount {
  public:
    TmpfsMount(const QByteArray& dir, const QByteArray& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly);

  private:
    QByteArray m_dir;
    bool m_mounted{false};
};

// Removes a tree when the object goes: QTemporaryDir cannot remove names
// that are not UTF-8.
class RemoveTreeAtEnd {
  public:
    explicit RemoveTreeAtEnd(const QByteArray& dir) : m_dir(dir) {}
    ~RemoveTreeAtEnd();
    RemoveTreeAtEnd(const RemoveTreeAtEnd&) = delete;
    RemoveTreeAtEnd& operator=(const RemoveTreeAtEnd&) = delete;

  private:
    QByteArray m_dir;
};

} // namespace tqtest
