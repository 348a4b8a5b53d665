#include "service/publishing_process.h"
#include "core/constants.h"
#include "platform/file_system.h"
#include "platform/message_socket.h"
#include "platform/signal_events.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/set_message.h"
#include "service/log.h"
#include "settings/load_settings.h"

#include <QCoreApplication>
#include <mutex>
#include <thread>

namespace tq {
namespace {

constexpr char kSocketVariable[] = "TILEQUAY_PUBLISH_SOCKET";

// What the settings file beside the program says of the remote now; with
// none, `whyNot` says why, as the answer to each page handed over.
std::unique_ptr<Publisher> publisherFromSettings(const QByteArray& iniPath, QString& whyNot) {
    const auto tell = [](const QString& msg) { log::warning(msg); };
    const Result<QByteArray> content = fs::readWholeFile(iniPath);
    if (!content) {
        whyNot = QStringLiteral("cannot read the settings file \"%1\": %2")
                     .arg(QString::fromUtf8(iniPath), content.failure().reason);
        log::error(whyNot);
        return nullptr;
    }
    const RemoteSettings remote = settingsFromContent(iniPath, *content).remote;
    for (const QString& complaint : remote.complaints)
        log::warning(complaint);
    if (!remote.target) {
        whyNot = remote.complaints.isEmpty()
                     ? QStringLiteral("the settings name no remote host")
                     : QStringLiteral("the settings of [Remote] cannot be used");
        if (remote.complaints.isEmpty())
            log::notice(QStringLiteral("\"%1\" names no remote host: pages handed over are "
                                       "not published.")
                            .arg(QString::fromUtf8(iniPath)));
        return nullptr;
    }
    const QString where = describeTarget(*remote.target);
    const Result<Credentials> credentials = readCredentials(remote.credentialsFile);
    if (!credentials) {
        const Failure& f = credentials.failure();
        whyNot = f.message + QStringLiteral(": ") + f.reason;
        tell(QStringLiteral("Publishing to %1 cannot start: %2").arg(where, whyNot));
        return nullptr;
    }
    Result<TransferMaker> make = transferFor(remote, *credentials);
    if (!make) {
        whyNot = make.failure().report();
        tell(QStringLiteral("Publishing to %1 cannot start: %2").arg(where, whyNot));
        return nullptr;
    }
    log::notice(QStringLiteral("Publishing to %1").arg(where));
    return std::make_unique<Publisher>(where, std::move(make).value(), tell);
}

} // namespace

QByteArray publishSocketPath() {
    return qgetenv(kSocketVariable);
}

int runPublishingProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    const QByteArray iniPath = exe.left(exe.lastIndexOf('/') + 1) + kIniFileName;
    const QByteArray socket = publishSocketPath();
    Result<std::unique_ptr<ipc::MessageListener>> listener = ipc::MessageListener::open(socket);
    if (!listener) {
        log::error(QStringLiteral("Cannot listen on \"%1\" (%2 names it): %3")
                       .arg(QString::fromUtf8(socket), QLatin1String(kSocketVariable),
                            listener.failure().report()));
        return 1;
    }
    std::mutex mutex; // the publisher and why there is none, replaced at a reload
    QString whyNot;
    std::unique_ptr<Publisher> publisher = publisherFromSettings(iniPath, whyNot);
    std::thread serving([&] {
        for (;;) {
            const Status served =
                (*listener)->serveNext(kLongestSetMessage, [&](Result<QByteArray> message) {
                    if (!message)
                        return message.failure().reason.toUtf8();
                    Result<PublishSet> set = decodeSet(*message);
                    if (!set) {
                        log::warning(set.failure().report());
                        return set.failure().reason.toUtf8();
                    }
                    const std::lock_guard lock(mutex);
                    if (!publisher)
                        return QStringLiteral("not publishing: %1").arg(whyNot).toUtf8();
                    publisher->offer(std::move(set).value());
                    return QByteArray("ok");
                });
            if (!served)
                return;
        }
    });
    SignalEvents signalEvents;
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, [&] {
        QString freshWhyNot;
        std::unique_ptr<Publisher> fresh = publisherFromSettings(iniPath, freshWhyNot);
        const std::lock_guard lock(mutex);
        publisher = std::move(fresh); // the old one cut short and gone
        whyNot = freshWhyNot;
    });
    QObject::connect(&signalEvents, &SignalEvents::stopRequested, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    (*listener)->close();
    serving.join();
    const std::lock_guard lock(mutex);
    publisher.reset(); // an upload under way is cut short
    return 0;
}

} // namespace tq
