#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace tqtest {

// A file system that never answers: a FUSE mount whose server never reads
// its requests, as a hung network share behaves. Every access under it
// waits until release(), then fails. Needs root (mount); `ok()` says.
class HungMount {
  public:
    explicit HungMount(const QByteArray& dir);
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;
    bool ok() const { return m_fd >= 0; }
    QByteArray why() const { return m_why; }
    // Returns once a thread of process `pid` waits on this kind of mount
    // (false when none did within `timeoutMs`).
    static bool waitedOnBy(qint64 pid, int timeoutMs = 30000);
    // Detaches the mount and ends the connection: waiting calls fail.
    void release();

  private:
    QByteArray m_dir;
    QByteArray m_why;
    int m_fd{-1};
};

} // namespace tqtest
