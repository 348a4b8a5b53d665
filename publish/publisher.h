#pragma once
// Publishing to the remote host itself: only what changed goes up, each file
// under a temporary name beside its target and renamed over it; the page
// goes last.
#include "publish/set_worker.h"
#include "publish/transfer.h"

#include <map>

namespace tq {

class Publisher final : public SetWorker {
  public:
    Publisher(QString where, TransferMaker makeTransfer, Tell tell,
              Backoff backoff = &SetWorker::defaultBackoff, Pause pause = &SetWorker::steadyPause);
    ~Publisher() override;

  private:
    Status deliver(const PublishSet& set) override;
    void forget() override;
    Status connect(const PublishSet& set);

    TransferMaker m_make;
    // The worker's own.
    std::unique_ptr<Transfer> m_transfer;
    std::map<QString, QByteArray> m_sent; // name -> digest of what is there
    bool m_toldLeftovers{false};
};

} // namespace tq
