#pragma once
// The service's side of publishing when a process of its own does it (the
// service has no network): each saved page is handed over whole on a local
// socket, newest first, told once when that stops working and once when it
// works again.
#include "publish/set_worker.h"

namespace tq {

class SetHandoff final : public SetWorker {
  public:
    SetHandoff(QString where, QByteArray socketPath, Tell tell,
               Backoff backoff = &SetWorker::defaultBackoff, Pause pause = &SetWorker::steadyPause);
    ~SetHandoff() override;

  private:
    Status deliver(const PublishSet& set) override;
    QByteArray m_socket;
};

} // namespace tq
