#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QSocketNotifier>
#include <memory>

namespace tqtest {

// A datagram socket where systemd's would be: collects what is sent to it.
class NotifySocket {
  public:
    explicit NotifySocket(const QByteArray& path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool bound() const { return m_bound; }
    // Takes in what was sent and not yet read.
    void drain();
    // How many of the messages received start with `prefix`.
    int count(const QByteArray& prefix) const;
    QByteArrayList received;

  private:
    QByteArray m_path;
    int m_fd{-1};
    bool m_bound{false};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tqtest
