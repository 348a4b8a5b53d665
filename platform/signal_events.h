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
    void reloadRequested(); // SIGHUP
    void stopRequested();   // SIGTERM, SIGINT

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tq
