#include "service/publishing_process.h"
#include "core/constants.h"
#include "platform/file_system.h"
#include "platform/memory_privacy.h"
#include "platform/message_socket.h"
#include "platform/signal_events.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "publish/remote_publishing.h"
#include "publish/set_message.h"
#include "service/log.h"
#include "service/quiet_file.h"
#include "service/settings_reread.h"
#include "settings/load_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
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

std::unique_ptr<Publisher> publisherFromSettings(const QByteArray& iniPath,
                                                 const Settings& settings, QString& whyNot,
                                                 QStringList& allowed);

Publishing publishingFromSettings(const QByteArray& iniPath, const Settings& settings) {
    Publishing p;
    p.publisher = publisherFromSettings(iniPath, settings, p.whyNot, p.allowed);
    return p;
}

std::unique_ptr<Publisher> publisherFromSettings(const QByteArray& iniPath,
                                                 const Settings& settings, QString& whyNot,
                                                 QStringList& allowed) {
    const auto tell = [](const QString& msg) { log::warning(msg); };
    const RemoteSettings& remote = settings.remote;
    allowed = publishedNames(settings);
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
    const Result<std::shared_ptr<RemoteAccess>> access = RemoteAccess::open(remote, tell);
    if (!access) {
        whyNot = onOneLine(access.failure()).reason;
        tell(QStringLiteral("Publishing to %1 cannot start: %2").arg(where, whyNot));
        return nullptr;
    }
    log::notice(QStringLiteral("Publishing to %1").arg(where));
    return std::make_unique<Publisher>(where, (*access)->transfers(), tell);
}

} // namespace

QByteArray publishSocketPath() {
    return qgetenv(kSocketVariable);
}

int runPublishingProcess(int argc, char** argv) {
    // Its whole purpose is the password: from the start, before any is read.
    os::keepMemoryPrivate();
    QCoreApplication app(argc, argv);
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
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
    Settings settingsOrNone;
    Publishing publishing;
    if (const Result<QByteArray> content = fs::readWholeFile(iniPath)) {
        settingsOrNone = settingsFromContent(iniPath, *content);
        publishing = publishingFromSettings(iniPath, settingsOrNone);
    } else {
        publishing.whyNot = QStringLiteral("cannot read the settings file \"%1\": %2")
                                .arg(QString::fromUtf8(iniPath), content.failure().reason);
        log::error(publishing.whyNot);
    }
    std::atomic<bool> stopping{false};
    std::thread serving([&] {
        for (;;) {
            const Status served =
                (*listener)->serveNext(kLongestSetMessage, [&](Result<QByteArray> message) {
                    if (!message)
                        return message.failure().reason.toUtf8();
                    Result<PublishSet> set = decodeSet(*message);
                    const std::lock_guard lock(mutex);
                    QString stranger;
                    if (set)
                        for (const PublishFile& f : set->files)
                            if (stranger.isEmpty() && !publishing.allowed.contains(f.name))
                                stranger = f.name;
                    if (!stranger.isEmpty())
                        set = Failure{{},
                                      QStringLiteral("\"%1\" is not a file the page publishes")
                                          .arg(stranger)};
                    if (!set) {
                        log::warning(QStringLiteral("A page handed over was refused: %1")
                                         .arg(set.failure().reason));
                        return set.failure().reason.toUtf8();
                    }
                    if (!publishing.publisher)
                        return QStringLiteral("not publishing: %1").arg(publishing.whyNot).toUtf8();
                    publishing.publisher->offer(std::move(set).value());
                    return QByteArray("ok");
                });
            if (!served) {
                // Deaf, the process would only look alive.
                if (!stopping) {
                    log::error(QStringLiteral("Cannot take pages on \"%1\" any more: %2")
                                   .arg(QString::fromUtf8(socket), served.failure().report()));
                    QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(1); });
                }
                return;
            }
        }
    });
    // A reload waits, as the service's does, for a settings file that stayed
    // the same, and takes it only whole: a slow editor's save would
    // otherwise refuse every page, or allow other names.
    Settings current = settingsOrNone;
    QuietFile quiet;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setInterval(kReloadLookMs);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const Result<QByteArray> now = fs::readWholeFile(iniPath);
        if (!quiet.look(clock.elapsed(), now ? std::optional<QByteArray>(*now) : std::nullopt))
            return;
        look.stop();
        Reread reread = rereadSettings(iniPath, now);
        for (const QString& refusal : reread.refusals)
            log::error(refusal);
        if (!reread.settings)
            return;
        for (const QString& change : settingsChanges(current, *reread.settings))
            log::notice(QStringLiteral("Settings re-read: ") + change);
        current = *reread.settings;
        Publishing fresh = publishingFromSettings(iniPath, current);
        {
            const std::lock_guard lock(mutex);
            std::swap(publishing, fresh);
        }
        // The old one cut short outside the lock: pages keep being taken.
        fresh.publisher.reset();
    });
    SignalEvents signalEvents;
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, [&] {
        // A second request starts the quiet time anew.
        quiet = QuietFile();
        look.start();
    });
    QObject::connect(&signalEvents, &SignalEvents::stopRequested, &app, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    stopping = true;
    (*listener)->close();
    serving.join();
    publishing.publisher.reset(); // an upload under way is cut short
    return status;
}

} // namespace tq
