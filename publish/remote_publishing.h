#pragma once
// Publishing as the front-ends run it: made from the [Remote] settings, fed
// every page an update saves (on the update's own thread, right after the
// save, so that the next update cannot change a picture in between).
#include "publish/set_worker.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"

#include <memory>

namespace tq {

class RemoteAccess;
struct Settings;
struct UpdateResult;

class RemotePublishing {
  public:
    using Tell = SetWorker::Tell;

    // Follows `remote`: made when it names a target, kept while it does not
    // change, ended when it goes. What keeps it from starting (credentials
    // that cannot be used) is told once. With `handoff` (a socket's path),
    // each page is handed to the publishing process listening there, which
    // reads the credentials and reaches the remote itself.
    static void follow(std::shared_ptr<RemotePublishing>& slot, const RemoteSettings& remote,
                       const Tell& tell, const QByteArray& handoff = {});

    // `make` empty: settings that cannot publish, kept so that what is
    // wrong is not told again at every update.
    RemotePublishing(const RemoteSettings& remote, TransferMaker make, const Tell& tell);
    // Handing each page to the publishing process at `handoff`.
    RemotePublishing(const RemoteSettings& remote, const QByteArray& handoff, const Tell& tell);

    // The page and the scratch copies of `settings`' streams as the update
    // left them, offered when the update saved its page.
    void afterUpdate(const Settings& settings, const UpdateResult& result);
    bool publishes() const { return m_worker != nullptr; }

  private:
    RemoteSettings m_remote;
    Tell m_tell;
    bool m_toldWhyNot{false};
    QByteArray m_handoff;
    std::shared_ptr<RemoteAccess> m_access; // none when handing over, or unusable
    QString m_whyNot;                       // what keeps it from starting, told
    std::unique_ptr<SetWorker> m_worker;
};

// The names a saved page may put on the remote: its pictures' and its own.
QStringList publishedNames(const Settings& settings);

// What `result`'s saved page puts on the remote; std::nullopt when the page
// was not saved, or when a name cannot be given on the remote (told why).
std::optional<PublishSet> savedPageSet(const Settings& settings, const UpdateResult& result,
                                       QString* why = nullptr);

} // namespace tq
