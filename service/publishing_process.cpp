/*
 * Builds a publisher from the settings file beside the program and feeds it the page sets that
 * arrive on a local socket. One thread serves the socket, while the main thread runs the Qt event
 * loop, where signals ask for a reload or a stop. Both use one Publishing value under a mutex: the
 * serving thread checks a set against it and offers the set, a reload swaps in a new value. At the
 * end the listener is closed first, then the thread is joined, and only then does the publisher
 * go.
 */
#include "service/publishing_process.h"
#include "core/constants.h"
#include "platform/file_system.h"
#include "platform/message_socket.h"
#include "platform/signal_events.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/remote_publishing.h"
#include "publish/set_message.h"
#include "service/log.h"
#include "settings/load_settings.h"

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <thread>

namespace tq {
namespace {

constexpr char kSocketVariable[] = "TILEQUAY_PUBLISH_SOCKET";
// The user whose processes may hand pages over ("": this process's own).
constexpr char kSenderVariable[] = "TILEQUAY_PUBLISH_FROM";

// What publishes, as the settings file beside the program says now.
struct Publishing {
    std::unique_ptr<Publisher> publisher;
    QString whyNot;      // with no publisher, the answer to each page handed over
    QStringList allowed; // the names a page may put there: no other file goes
};

std::unique_ptr<Publisher> publisherFromSettings(const QByteArray& iniPath, QString& whyNot,
                                                 QStringList& allowed);

// Publisher, reason and allowed names come from one reading of the file, so they fit each other
// and are swapped together.
Publishing publishingFromSettings(const QByteArray& iniPath) {
    Publishing p;
    p.publisher = publisherFromSettings(iniPath, p.whyNot, p.allowed);
    return p;
}

// The checks go from the file to the target, the credentials and the transfer. The first that
// fails sets `whyNot`, and null is returned.
std::unique_ptr<Publisher> publisherFromSettings(const QByteArray& iniPath, QString& whyNot,
                                                 QStringList& allowed) {
    const auto tell = [](const QString& msg) { log::warning(msg); };
    const Result<QByteArray> content = fs::readWholeFile(iniPath);
    if (!content) {
        whyNot = QStringLiteral("cannot read the settings file \"%1\": %2")
                     .arg(QString::fromUtf8(iniPath), content.failure().reason);
        log::error(whyNot);
        return nullptr;
    }
    const Settings settings = settingsFromContent(iniPath, *content);
    const RemoteSettings& remote = settings.remote;
    // Filled before the target is checked: with no remote host, a page with the right names then
    // passes the name check and is answered with `whyNot`.
    allowed = publishedNames(settings);
    for (const QString& complaint : remote.complaints)
        log::warning(complaint);
    if (!remote.target) {
        whyNot = remote.complaints.isEmpty()
                     ? QStringLiteral("the settings name no remote host")
                     : QStringLiteral("the settings of [Remote] cannot be used");
        // Complaints were logged one by one above. Without any, the settings just name no host,
        // which is worth a notice and not a warning.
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

// The thread and the signal handlers hold these locals by reference, so each way out after the
// thread has started must join it first. The status is 1 when the socket cannot be opened or is
// lost while serving, and 0 after a requested stop.
int runPublishingProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    // "/opt/qm/QM57" has its last slash at 7, so left(8) keeps "/opt/qm/" with the slash.
    const QByteArray iniPath = exe.left(exe.lastIndexOf('/') + 1) + kIniFileName;
    const QByteArray socket = publishSocketPath();
    Result<std::unique_ptr<ipc::MessageListener>> listener =
        ipc::MessageListener::open(socket, qgetenv(kSenderVariable));
    if (!listener) {
        log::error(QStringLiteral("Cannot listen on \"%1\" (%2 names it): %3")
                       .arg(QString::fromUtf8(socket), QLatin1String(kSocketVariable),
                            listener.failure().report()));
        return 1;
    }
    std::mutex mutex; // what publishes, replaced at a reload
    // Filled before the thread exists, so no lock is needed yet.
    Publishing publishing = publishingFromSettings(iniPath);
    std::atomic<bool> stopping{false};
    std::thread serving([&] {
        for (;;) {
            const Status served =
                (*listener)->serveNext(kLongestSetMessage, [&](Result<QByteArray> message) {
                    if (!message)
                        return message.failure().reason.toUtf8();
                    Result<PublishSet> set = decodeSet(*message);
                    // Held until the set is offered: a reload cannot swap the publisher between
                    // the name check and the offer. Decoding is done before, outside the lock.
                    const std::lock_guard lock(mutex);
                    QString stranger;
                    if (set)
                        for (const PublishFile& f : set->files)
                            if (stranger.isEmpty() && !publishing.allowed.contains(f.name))
                                stranger = f.name;
                    // The whole set becomes a failure, so its other files do not go either. Names
                    // and decoding errors then share the refusal below.
                    if (!stranger.isEmpty())
                        set = Failure{{},
                                      QStringLiteral("\"%1\" is not a file the page publishes")
                                          .arg(stranger)};
                    if (!set) {
                        log::warning(QStringLiteral("A page handed over was refused: %1")
                                         .arg(set.failure().reason));
                        return set.failure().reason.toUtf8();
                    }
                    // Asked after the checks, so a bad set is told its own fault even while
                    // nothing is published.
                    if (!publishing.publisher)
                        return QStringLiteral("not publishing: %1").arg(publishing.whyNot).toUtf8();
                    publishing.publisher->offer(std::move(set).value());
                    return QByteArray("ok");
                });
            if (!served) {
                // Deaf, the process would only look alive.
                if (!stopping) {
                    // Reached only when no stop was asked for; the failure that closing the
                    // listener brings about is expected and stays quiet.
                    log::error(QStringLiteral("Cannot take pages on \"%1\" any more: %2")
                                   .arg(QString::fromUtf8(socket), served.failure().report()));
                    // Posted to the main thread's event loop, as this runs on the serving thread.
                    // Should the loop not run yet, the call waits for it, where a direct exit()
                    // would be lost.
                    QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(1); });
                }
                return;
            }
        }
    });
    SignalEvents signalEvents;
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, [&] {
        // Read outside the lock, so pages are still answered by the old publisher meanwhile. After
        // the swap `fresh` holds that old one.
        Publishing fresh = publishingFromSettings(iniPath);
        {
            const std::lock_guard lock(mutex);
            std::swap(publishing, fresh);
        }
        // The old one cut short outside the lock: pages keep being taken.
        fresh.publisher.reset();
    });
    QObject::connect(&signalEvents, &SignalEvents::stopRequested, &app, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    // The flag goes first, so the serving thread takes the failure that follows close() for a
    // stop. The join relies on that failure to end the thread's loop; after it nobody else uses
    // `publishing`, which needs no lock any more.
    stopping = true;
    (*listener)->close();
    serving.join();
    publishing.publisher.reset(); // an upload under way is cut short
    return status;
}

} // namespace tq
