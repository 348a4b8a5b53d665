// Publishing beside the updates, against a remote kept in memory: what goes
// up and in which order, the newest set winning, failures told once and
// retried after a wait that doubles, leftovers of a crash removed and
// nothing else, a stop that cuts a transfer short, what an update's page
// puts there, the check's steps, and the credentials file's rules.
#include "engine/update.h"
#include "platform/file_system.h"
#include "platform/memory_privacy.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "publish/remote_check.h"
#include "publish/remote_publishing.h"
#include "settings/load_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

// What becomes of a put or a rename: done, refused, or done with its answer
// lost on the way back (the connection cut just then).
enum class Outcome { Done, Refused, AnswerLost };

// A remote kept in memory, shared by every connection the publisher makes.
struct FakeRemote {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, QByteArray> files;
    QStringList log;          // "put NAME", "rename FROM TO", "remove NAME", "connect"
    int failConnects{0};      // the next connects that fail
    int failRenames{0};       // the next renames that fail
    QStringList hostileNames; // listed in every folder besides what is there
    bool holdPuts{false};     // puts wait until released (or cancelled)
    int putsWaiting{0};
    // Of each put and rename, as its log line would say it; empty: done.
    std::function<Outcome(const QString& call)> outcome;
    QStringList renamedOverNothing; // the renames whose target was not there

    Outcome outcomeOf(const QString& call) const { return outcome ? outcome(call) : Outcome::Done; }

    void release() {
        const std::lock_guard lock(mutex);
        holdPuts = false;
        changed.notify_all();
    }
    bool waitForHeldPut(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return putsWaiting > 0; });
    }
};

class FakeTransfer final : public tq::Transfer {
  public:
    FakeTransfer(FakeRemote& remote, const std::atomic<bool>& cancel)
        : m_remote(remote), m_cancel(cancel) {}
    bool putIsAtomic() const override { return false; }
    tq::Result<QStringList> list(const QString& folder) override {
        const std::lock_guard lock(m_remote.mutex);
        // The first call of a connection makes it.
        if (!std::exchange(m_connected, true)) {
            m_remote.log << QStringLiteral("connect");
            if (m_remote.failConnects > 0) {
                --m_remote.failConnects;
                m_connected = false;
                return tq::Failure{{}, QStringLiteral("the connection was refused")};
            }
        }
        const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
        QStringList names;
        for (const auto& [name, bytes] : m_remote.files)
            if (name.startsWith(prefix) && !name.mid(prefix.size()).contains(u'/'))
                names << name.mid(prefix.size());
        return names + m_remote.hostileNames;
    }
    tq::Status put(const QString& path, const QByteArray& bytes) override {
        std::unique_lock lock(m_remote.mutex);
        ++m_remote.putsWaiting;
        m_remote.changed.notify_all();
        // Polled as a transfer polls its cancel flag.
        while (m_remote.holdPuts && !m_cancel)
            m_remote.changed.wait_for(lock, 10ms);
        --m_remote.putsWaiting;
        if (m_cancel)
            return tq::Failure{{}, QStringLiteral("stopped")};
        const QString call = QStringLiteral("put ") + path;
        const Outcome outcome = m_remote.outcomeOf(call);
        if (outcome == Outcome::Refused)
            return tq::Failure{{}, QStringLiteral("refused")};
        m_remote.files[path] = bytes;
        m_remote.log << call;
        return answer(outcome);
    }
    tq::Status renameOver(const QString& from, const QString& to) override {
        const std::lock_guard lock(m_remote.mutex);
        if (m_remote.failRenames > 0) {
            --m_remote.failRenames;
            return tq::Failure{{}, QStringLiteral("the remote disk is full")};
        }
        const QString call = QStringLiteral("rename %1 %2").arg(from, to);
        const Outcome outcome = m_remote.outcomeOf(call);
        if (outcome == Outcome::Refused)
            return tq::Failure{{}, QStringLiteral("refused")};
        if (m_remote.files.count(to) == 0)
            m_remote.renamedOverNothing << to;
        m_remote.files[to] = m_remote.files[from];
        m_remote.files.erase(from);
        m_remote.log << call;
        return answer(outcome);
    }
    tq::Status remove(const QString& path) override {
        const std::lock_guard lock(m_remote.mutex);
        m_remote.files.erase(path);
        m_remote.log << QStringLiteral("remove ") + path;
        return {};
    }

  private:
    static tq::Status answer(Outcome outcome) {
        if (outcome == Outcome::AnswerLost)
            return tq::Failure{{}, QStringLiteral("the connection was lost")};
        return {};
    }

    FakeRemote& m_remote;
    const std::atomic<bool>& m_cancel;
    bool m_connected{false};
};

// The outcome `outcome` for the first `times` calls that start with `call`.
std::function<Outcome(const QString&)> firstCalls(const QString& call, int times, Outcome outcome) {
    auto left = std::make_shared<int>(times);
    return [=](const QString& made) {
        if (made.startsWith(call) && *left > 0) {
            --*left;
            return outcome;
        }
        return Outcome::Done;
    };
}

tq::PublishSet setOf(std::initializer_list<std::pair<const char*, const char*>> files) {
    tq::PublishSet set;
    for (const auto& [name, bytes] : files)
        set.files.push_back(tq::publishFile(QString::fromUtf8(name), QByteArray(bytes)));
    return set;
}

bool isTemporary(const QString& name) {
    return name.contains(QLatin1String(".tq-"));
}

} // namespace

class TestPublisher : public QObject {
    Q_OBJECT
  private:
    FakeRemote remote;
    tqtest::ToldLines told;
    std::unique_ptr<tq::Publisher> publisher;

    void start() {
        publisher = std::make_unique<tq::Publisher>(
            QStringLiteral("ftp://h/"),
            [this](const std::atomic<bool>& cancel) {
                return std::make_unique<FakeTransfer>(remote, cancel);
            },
            told.tell(), [](int) { return 0ms; });
    }
    QStringList logOf(const QString& kind) {
        const std::lock_guard lock(remote.mutex);
        QStringList lines;
        for (const QString& line : remote.log)
            if (line.startsWith(kind))
                lines << line;
        return lines;
    }
    QStringList renamedTo() {
        QStringList to;
        for (const QString& line : logOf(QStringLiteral("rename ")))
            to << line.section(u' ', 2);
        return to;
    }

  private slots:
    void init() {
        const std::lock_guard lock(remote.mutex);
        remote.files.clear();
        remote.log.clear();
        remote.failConnects = remote.failRenames = 0;
        remote.holdPuts = false;
        remote.hostileNames.clear();
        remote.outcome = {};
        remote.renamedOverNothing.clear();
        told.clear();
    }
    void cleanup() { publisher.reset(); }

    // Each file through a temporary name beside it, the page last; then only
    // what changed by content, whatever else an update rewrote.
    void changedFilesOnlyPageLast() {
        start();
        publisher->offer(setOf({{"Images/TmpImg01.jpg", "one"},
                                {"Images/TmpImg02.jpg", "two"},
                                {"index.htm", "page 1"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(renamedTo(),
                 QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm"}));
        for (const QString& put : logOf(QStringLiteral("put ")))
            QVERIFY2(isTemporary(put) && put.startsWith(QLatin1String("put Images/TmpImg0")) !=
                                             put.startsWith(QLatin1String("put index.htm.tq-")),
                     qPrintable(put));
        publisher->offer(setOf({{"Images/TmpImg01.jpg", "one"},
                                {"Images/TmpImg02.jpg", "TWO"},
                                {"index.htm", "page 2"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(renamedTo(), QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg",
                                           "index.htm", "Images/TmpImg02.jpg", "index.htm"}));
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files.size(), size_t(3));
        QCOMPARE(remote.files["Images/TmpImg02.jpg"], QByteArray("TWO"));
        QCOMPARE(remote.files["index.htm"], QByteArray("page 2"));
        QCOMPARE(int(remote.log.count(QStringLiteral("connect"))), 1);
    }

    // A remote slower than the updates: sets offered meanwhile give way to
    // the newest, and memory holds at most the one under way and one more.
    void newestSetWins() {
        start();
        remote.holdPuts = true;
        publisher->offer(setOf({{"index.htm", "page 1"}}));
        QVERIFY(remote.waitForHeldPut(10s));
        for (int i = 2; i <= 50; ++i)
            publisher->offer(setOf({{"index.htm", QByteArray("page " + QByteArray::number(i))}}));
        remote.release();
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(logOf(QStringLiteral("rename ")).size(), 2);
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files["index.htm"], QByteArray("page 50"));
    }

    // Told once when it stops working and once when it works again; the
    // failed set is sent when it does.
    void failureToldOnceAndRecovery() {
        remote.failConnects = 3;
        start();
        publisher->offer(setOf({{"index.htm", "page"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        const QStringList lines = told.get();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(
            lines[0],
            QStringLiteral("Publishing to ftp://h/ stopped working: the connection was refused"));
        QCOMPARE(lines[1], QStringLiteral("Publishing to ftp://h/ works again"));
        QCOMPARE(int(logOf(QStringLiteral("connect")).size()), 4);
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files["index.htm"], QByteArray("page"));
    }

    // The wait after each failure in a row doubles from 1 s to a minute, and
    // the first failure after a success waits 1 s again. On a clock of the
    // test's own: no time passes.
    void waitDoublesToAMinute() {
        std::mutex mutex;
        QList<int> waited; // seconds
        remote.failConnects = 9;
        publisher = std::make_unique<tq::Publisher>(
            QStringLiteral("ftp://h/"),
            [this](const std::atomic<bool>& cancel) {
                return std::make_unique<FakeTransfer>(remote, cancel);
            },
            told.tell(), &tq::SetWorker::defaultBackoff,
            [&](auto&, auto&, std::chrono::milliseconds wait, auto&) {
                const std::lock_guard lock(mutex);
                waited << int(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
            });
        publisher->offer(setOf({{"index.htm", "page 1"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        {
            const std::lock_guard lock(mutex);
            QCOMPARE(waited, QList<int>({1, 2, 4, 8, 16, 32, 60, 60, 60}));
        }
        {
            const std::lock_guard lock(remote.mutex);
            QCOMPARE(remote.files["index.htm"], QByteArray("page 1"));
            remote.outcome = firstCalls(QStringLiteral("put "), 2, Outcome::Refused);
        }
        publisher->offer(setOf({{"index.htm", "page 2"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        const std::lock_guard lock(mutex);
        QCOMPARE(waited.mid(9), QList<int>({1, 2}));
    }

    // A set offered while the remote fails is the one tried next: the set
    // that failed never goes over it, however often the remote fails.
    void newerSetWinsOverAFailedOne_data() {
        QTest::addColumn<int>("failures");
        QTest::newRow("the remote fails once") << 1;
        QTest::newRow("the remote fails twice, then works") << 2;
    }
    void newerSetWinsOverAFailedOne() {
        QFETCH(int, failures);
        start();
        {
            const std::lock_guard lock(remote.mutex);
            remote.holdPuts = true;
            remote.outcome = firstCalls(QStringLiteral("put "), failures, Outcome::Refused);
        }
        publisher->offer(setOf({{"index.htm", "page 1"}}));
        QVERIFY(remote.waitForHeldPut(10s));
        publisher->offer(setOf({{"index.htm", "page 2"}}));
        remote.release();
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(renamedTo(), QStringList{"index.htm"});
        QCOMPARE(told.get().size(), 2); // stopped working, works again
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files["index.htm"], QByteArray("page 2"));
    }

    // A file whose transfer failed holds what is unknown: a rename whose
    // answer was lost may have been done. So a newer set sends it again
    // even where its bytes are those sent before, and the page never names
    // another picture than the one beside it.
    void fileUnknownAfterAFailure_data() {
        QTest::addColumn<QString>("lost"); // the file whose rename's answer is lost
        QTest::newRow("a picture") << QStringLiteral("Images/TmpImg01.jpg");
        QTest::newRow("the page") << QStringLiteral("index.htm");
    }
    void fileUnknownAfterAFailure() {
        QFETCH(QString, lost);
        start();
        const auto set = [](const char* picture, const char* page) {
            return setOf({{"Images/TmpImg01.jpg", picture}, {"index.htm", page}});
        };
        publisher->offer(set("picture 1", "page 1"));
        QVERIFY(publisher->waitUntilIdle(10s));
        {
            const std::lock_guard lock(remote.mutex);
            remote.holdPuts = true;
            remote.outcome = [lost, once = std::make_shared<bool>(true)](const QString& call) {
                return call.startsWith(QLatin1String("rename ")) && call.endsWith(u' ' + lost) &&
                               std::exchange(*once, false)
                           ? Outcome::AnswerLost
                           : Outcome::Done;
            };
        }
        publisher->offer(set("picture 2", "page 2"));
        QVERIFY(remote.waitForHeldPut(10s));
        // The lost file as the first set had it, the other as the second.
        const bool pictureLost = lost.startsWith(QLatin1String("Images/"));
        const char* picture = pictureLost ? "picture 1" : "picture 2";
        const char* page = pictureLost ? "page 2" : "page 1";
        publisher->offer(set(picture, page));
        remote.release();
        QVERIFY(publisher->waitUntilIdle(10s));
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files["Images/TmpImg01.jpg"], QByteArray(picture));
        QCOMPARE(remote.files["index.htm"], QByteArray(page));
    }

    // A rename that fails leaves no temporary file behind, and the file is
    // sent again on the next attempt (over a new connection).
    void failedRenameLeavesNoTemporary() {
        remote.failRenames = 1;
        start();
        publisher->offer(setOf({{"Images/TmpImg01.jpg", "one"}, {"index.htm", "page"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        const std::lock_guard lock(remote.mutex);
        for (const auto& [name, bytes] : remote.files)
            QVERIFY2(!isTemporary(name), qPrintable(name));
        QCOMPARE(remote.files["Images/TmpImg01.jpg"], QByteArray("one"));
        QCOMPARE(remote.files["index.htm"], QByteArray("page"));
        QCOMPARE(int(remote.log.count(QStringLiteral("connect"))), 2);
        QVERIFY(told.get().value(0).contains(QLatin1String("the remote disk is full")));
    }

    // What a crash left in the folders written is removed at the connection;
    // everything else there is not touched.
    void leftoversRemovedNothingElse() {
        {
            const std::lock_guard lock(remote.mutex);
            // nginx's copy of an upload cut by a full disk: the name and
            // ".<digits>".
            for (const char* name :
                 {"index.htm.tq-a1b2c3", "Images/TmpImg01.jpg.tq-zzzzzz",
                  "index.htm.tq-q1w2e3.0000000010", "notes.txt", "index.htm.tq-abc",
                  ".index.htm.tq-abcdef", "index.htm.tq-ABCDEF", "Other/x.jpg.tq-abcdef",
                  "index.htm.tq-abcdef.12a", "notes.2024"})
                remote.files[QString::fromUtf8(name)] = "x";
            // A server's listing may name what lies elsewhere.
            remote.hostileNames = {"x/../index.htm.tq-abcdef", "x\\index.htm.tq-abcdef"};
        }
        start();
        publisher->offer(setOf({{"Images/TmpImg01.jpg", "one"}, {"index.htm", "page"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(logOf(QStringLiteral("remove ")),
                 QStringList({"remove index.htm.tq-a1b2c3", "remove index.htm.tq-q1w2e3.0000000010",
                              "remove Images/TmpImg01.jpg.tq-zzzzzz"}));
        const std::lock_guard lock(remote.mutex);
        for (const char* kept :
             {"notes.txt", "index.htm.tq-abc", ".index.htm.tq-abcdef", "index.htm.tq-ABCDEF",
              "Other/x.jpg.tq-abcdef", "index.htm.tq-abcdef.12a", "notes.2024"})
            QVERIFY2(remote.files.count(QString::fromUtf8(kept)) == 1, kept);
    }

    // A listing is the server's word, and a hostile server's: a name in it
    // is acted on only where it is a leftover of the program's, whatever
    // else it holds.
    void hostileListingNotActedOn_data() {
        QTest::addColumn<QStringList>("listed"); // in every folder the set writes
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("a leftover of the page")
            << QStringList{"index.htm.tq-abc123"} << QStringList{"remove index.htm.tq-abc123"}
            << QStringList();
        QTest::newRow("a leftover of the check")
            << QStringList{"QM57-check.txt.tq-abc123"}
            << QStringList{"remove QM57-check.txt.tq-abc123"} << QStringList();
        // A C string ends at the NUL, an FTP command at the line's end: the
        // server would be asked to remove the page.
        QTest::newRow("a NUL before the tag")
            << QStringList{QString::fromUtf8(QByteArray("index.htm\0.tq-abc123", 20))}
            << QStringList() << QStringList();
        QTest::newRow("a line's end before the tag")
            << QStringList{"index.htm\r\n.tq-abc123", "index.htm\n.tq-abc123"} << QStringList()
            << QStringList();
        QTest::newRow("a control character in the tag") << QStringList{"index.htm.tq-abc\x7f"
                                                                       "23",
                                                                       "index.htm.tq-abc\t23"}
                                                        << QStringList() << QStringList();
        // Another name in the pattern is the user's, or another program's.
        QTest::newRow("another file in the pattern")
            << QStringList{"other.txt.tq-abc123", "index.html.tq-abc123", "ndex.htm.tq-abc123",
                           "xindex.htm.tq-abc123"}
            << QStringList() << QStringList();
        // One request each: as many as a listing names would take hours.
        QStringList many, removed;
        for (int i = 0; i < 700000; ++i)
            many << QStringLiteral("index.htm.tq-%1").arg(i, 6, 10, QLatin1Char('0'));
        for (int i = 0; i < 100; ++i)
            removed << QStringLiteral("remove ") + many[i];
        QTest::newRow("700,000 leftovers")
            << many << removed
            << QStringList{"Publishing to ftp://h/ found more than 100 leftover temporary files; "
                           "100 are removed at each connection, the others are left there"};
    }
    void hostileListingNotActedOn() {

        QFETCH(QStringList, listed);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, said);
        {
            const std::lock_guard lock(remote.mutex);
            remote.hostileNames = listed;
        }
        start();
        publisher->offer(setOf({{"index.htm", "page"}}));
        QVERIFY(publisher->waitUntilIdle(10s));
        QCOMPARE(logOf(QStringLiteral("remove ")), removed);
        QCOMPARE(told.get(), said);
    }

    // Stopping does not wait for a remote that hangs: the transfer under way
    // is cut at its next look at the flag, and nothing more is told.
    void stopCutsATransferShort() {
        start();
        remote.holdPuts = true;
        publisher->offer(setOf({{"index.htm", "page"}}));
        QVERIFY(remote.waitForHeldPut(10s));
        QElapsedTimer clock;
        clock.start();
        publisher->stop();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(told.get(), QStringList());
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.files.count(QStringLiteral("index.htm")), size_t(0));
    }

    // Settings that cannot publish are told once, not at every update; told
    // again only when they change; and nothing is kept once they go.
    void unusableSettingsToldOnce() {
        tq::RemoteSettings remote;
        remote.target = tq::parseRemoteTarget(QStringLiteral("https://h/dav/")).target;
        remote.credentialsFile = QFile::encodeName(QDir::tempPath()) + "/no-such-dir/creds";
        std::shared_ptr<tq::RemotePublishing> slot;
        for (int update = 0; update < 3; ++update)
            tq::RemotePublishing::follow(slot, remote, told.tell());
        QVERIFY(slot && !slot->publishes());
        QCOMPARE(told.get().size(), 1);
        QVERIFY2(told.get()[0].startsWith(QStringLiteral(
                     "Publishing to https://h/dav/ cannot start: Cannot use the credentials file "
                     "\"")),
                 qPrintable(told.get()[0]));
        QVERIFY(!told.get()[0].contains(u'\n'));
        remote.credentialsFile += "2";
        tq::RemotePublishing::follow(slot, remote, told.tell());
        QCOMPARE(told.get().size(), 2);
        tq::RemotePublishing::follow(slot, tq::RemoteSettings{}, told.tell());
        QVERIFY(!slot);
        QCOMPARE(told.get().size(), 2);
    }

    // What an update's saved page puts on the remote: the scratch copies of
    // the streams in use, then the page; never a copy a stream no longer in
    // use left behind. The names the publishing process lets a page publish
    // are the same. A page that cannot go is told why once, not at every
    // update.
    void savedPageGoesUp_data() {
        QTest::addColumn<int>("streams");
        QTest::addColumn<QByteArray>("scratch");    // the subfolder for scratch copies
        QTest::addColumn<QByteArrayList>("copies"); // the scratch copies there
        QTest::addColumn<QStringList>("renamed");   // in order; empty: nothing goes
        QTest::addColumn<QStringList>("names");     // what a page may publish
        QTest::addColumn<QString>("why");           // told once where nothing goes
        QTest::newRow("one stream, a copy left by a second")
            << 1 << QByteArray("Images/") << QByteArrayList{"TmpImg01.jpg", "TmpImg02.jpg"}
            << QStringList{"Images/TmpImg01.jpg", "index.htm"}
            << QStringList{"Images/TmpImg01.jpg", "index.htm"} << QString();
        QTest::newRow("three streams, the second without a picture yet")
            << 3 << QByteArray("Images/") << QByteArrayList{"TmpImg01.jpg", "TmpImg03.jpg"}
            << QStringList{"Images/TmpImg01.jpg", "Images/TmpImg03.jpg", "index.htm"}
            << QStringList{"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "Images/TmpImg03.jpg",
                           "index.htm"}
            << QString();
        QTest::newRow("the scratch folder above the page's")
            << 1 << QByteArray("../Images/") << QByteArrayList{"TmpImg01.jpg"} << QStringList()
            << QStringList{"index.htm"}
            << QStringLiteral("Publishing to ftp://h/ cannot start: the scratch folder "
                              "\"../Images/\" is not below the page's folder");
    }
    void savedPageGoesUp() {
        QFETCH(int, streams);
        QFETCH(QByteArray, scratch);
        QFETCH(QByteArrayList, copies);
        QFETCH(QStringList, renamed);
        QFETCH(QStringList, names);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QByteArray d = QFile::encodeName(dir.path()) + "/web/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + scratch)));
        for (const QByteArray& copy : copies)
            QVERIFY(tq::fs::saveLines(d + scratch + copy, {"picture " + copy}).ok());
        const tq::Settings settings = tq::settingsFromContent(
            d + "QM57ini.txt", "[Misc]\r\nHow many images=" + QByteArray::number(streams) +
                                   "\r\n[Destinations]\r\nFull drive path and name for output "
                                   "file=" +
                                   d + "index.htm\r\nSubfolder for scratch copies of images=" +
                                   scratch + "\r\n[Remote]\r\nPublish to=ftp://h/\r\n");
        QCOMPARE(settings.streams, streams);
        QCOMPARE(tq::publishedNames(settings), names);
        tq::RemotePublishing publishing(
            settings.remote,
            [this](const std::atomic<bool>& cancel) {
                return std::make_unique<FakeTransfer>(remote, cancel);
            },
            told.tell());
        tq::UpdateResult result;
        result.pageLines = {"<html>", "the page"};
        if (!why.isEmpty()) {
            for (int update = 0; update < 3; ++update)
                publishing.afterUpdate(settings, result);
            QCOMPARE(told.get(), QStringList{why});
            const std::lock_guard lock(remote.mutex);
            QCOMPARE(remote.log, QStringList());
            return;
        }
        publishing.afterUpdate(settings, result);
        QTRY_VERIFY_WITH_TIMEOUT(renamedTo().contains(QStringLiteral("index.htm")), 10000);
        QCOMPARE(renamedTo(), renamed);
        QCOMPARE(told.get(), QStringList());
    }

    // The check does once what publishing does: two trial files, one
    // renamed over the other (as the page is replaced), each step said; and
    // nothing is left there, whichever step fails.
    void checkTriesEachStep_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("said"); // with the trial names as "A" and "B"
        const QString connect = QStringLiteral("connect, log in and list the folder: ");
        QTest::newRow("it works") << QString()
                                  << QStringList{connect + "ok", "write the file \"A\": ok",
                                                 "write the file \"B\": ok",
                                                 "rename \"A\" over \"B\": ok", "remove \"B\": ok"};
        QTest::newRow("the connection refused")
            << QStringLiteral("connect")
            << QStringList{connect + "FAILED: the connection was refused"};
        QTest::newRow("the second file refused")
            << QStringLiteral("second put")
            << QStringList{connect + "ok", "write the file \"A\": ok",
                           "write the file \"B\": FAILED: refused"};
        QTest::newRow("the rename refused")
            << QStringLiteral("rename")
            << QStringList{connect + "ok", "write the file \"A\": ok", "write the file \"B\": ok",
                           "rename \"A\" over \"B\": FAILED: the remote disk is full"};
    }
    void checkTriesEachStep() {
        QFETCH(QString, fault);
        QFETCH(QStringList, said);
        {
            const std::lock_guard lock(remote.mutex);
            remote.failConnects = fault == QLatin1String("connect") ? 1 : 0;
            remote.failRenames = fault == QLatin1String("rename") ? 1 : 0;
            if (fault == QLatin1String("second put"))
                remote.outcome = [puts = std::make_shared<int>(0)](const QString& call) {
                    return call.startsWith(QLatin1String("put ")) && ++*puts == 2 ? Outcome::Refused
                                                                                  : Outcome::Done;
                };
        }
        const std::atomic<bool> never{false};
        FakeTransfer transfer(remote, never);
        QStringList lines;
        const bool works = tq::checkRemote(transfer, [&](const QString& l) { lines << l; });
        QCOMPARE(works, fault.isEmpty());
        // The trial names, random, in the order they are said.
        QStringList trials;
        const QRegularExpression trial(QStringLiteral("QM57-check\\.txt\\.tq-[a-z0-9]{6}"));
        for (const QString& line : lines)
            for (const QRegularExpressionMatch& m : trial.globalMatch(line))
                if (!trials.contains(m.captured()))
                    trials << m.captured();
        for (int i = 0; i < trials.size(); ++i)
            lines.replaceInStrings(trials[i], QString(QChar(u'A' + i)));
        QCOMPARE(lines, said);
        const std::lock_guard lock(remote.mutex);
        QCOMPARE(remote.renamedOverNothing, QStringList());
        for (const auto& [name, bytes] : remote.files)
            QFAIL(qPrintable(QStringLiteral("left there: ") + name));
    }

    // A process that reads the credentials writes no core file with the
    // password in it, and no other process reads its memory. In a child of
    // the test's, which is made dumpable again first: the flag is the
    // process's for good.
    void secretsKeptFromDumps() {
#ifdef Q_OS_LINUX
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
            tq::RemoteSettings settings;
            settings.target = tq::parseRemoteTarget(QStringLiteral("ftp://h/")).target;
            (void)tq::readRemoteFiles(settings);
            ::_exit(tq::os::memoryIsPrivate() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
#else
        QSKIP("only Linux keeps a process's memory from dumps here");
#endif
    }

    void credentials_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("why");
        QTest::newRow("all keys, comments, blanks")
            << QByteArray("# for the camera site\n user = cam \npassword=p=w d\n\n"
                          "; S3\naccess key=AK\nsecret key=SK\n")
            << true << QString();
        QTest::newRow("an unknown key is named, its value is not")
            << QByteArray("passwd=hunter22\n") << false
            << QStringLiteral("line 1 has an unknown key (the keys are user, password, access "
                              "key and secret key)");
        QTest::newRow("a line without =") << QByteArray("user=u\nhunter22\n") << false
                                          << QStringLiteral("line 2 is no \"key=value\"");
    }
    void credentials() {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, why);
        const tq::Result<tq::Credentials> c = tq::parseCredentials(content, "/home/u/creds");
        QCOMPARE(c.ok(), ok);
        if (ok) {
            QCOMPARE(c->user, QStringLiteral("cam"));
            QCOMPARE(c->password, QStringLiteral("p=w d"));
            QCOMPARE(c->accessKey, QStringLiteral("AK"));
            QCOMPARE(c->secretKey, QStringLiteral("SK"));
            return;
        }
        QVERIFY2(c.failure().report().contains(why), qPrintable(c.failure().report()));
        QVERIFY(c.failure().report().contains(QLatin1String("\"/home/u/creds\"")));
        QVERIFY(!c.failure().report().contains(QLatin1String("hunter22")));
    }
};

QTEST_GUILESS_MAIN(TestPublisher)
#include "test_publisher.moc"
