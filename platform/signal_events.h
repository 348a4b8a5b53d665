#pragma once
// The signals a service is driven by, delivered as Qt signals on the thread
// of the event loop (never from inside a signal handler).
#include <QObject>
#include <memory>

namespace tq {

class SignalEvents : public QObject {
    Q_OBJECT
  public:
    // Takes over SIGUSR1, SIGHUP, SIGTERM and SIGINT for the process.
    explicit SignalEvents(QObject* parent = nullptr);
    ~SignalEvents() override;

  signals:
    void updateRequested(); // SIGUSR1
    // Before reloadRequested(), when the SIGHUP came from "QM57 --reload"
    // (service_host::requestReload), which waits for the answer: its process.
    void reloadAwaited(qint64 waiter);
    void reloadRequested(); // SIGHUP
    void stopRequested();   // SIGTERM, SIGINT

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tq
