// Publishing beside the updates, against a remote kept in memory: what goes
// up and in which order, the newest set winning, failures told once and
// retried, leftovers of a crash removed and nothing else, a stop that cuts
// a transfer short, and the credentials file's rules.
#include "platform/memory_privacy.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "publish/remote_publishing.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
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
        m_remote.files[path] = bytes;
        m_remote.log << QStringLiteral("put ") + path;
        return {};
    }
    tq::Status renameOver(const QString& from, const QString& to) override {
        const std::lock_guard lock(m_remote.mutex);
        if (m_remote.failRenames > 0) {
            --m_remote.failRenames;
            return tq::Failure{{}, QStringLiteral("the remote disk is full")};
        }
        m_remote.files[to] = m_remote.files[from];
        m_remote.files.erase(from);
        m_remote.log << QStringLiteral("rename %1 %2").arg(from, to);
        return {};
    }
    tq::Status remove(const QString& path) override {
        const std::lock_guard lock(m_remote.mutex);
        m_remote.files.erase(path);
        m_remote.log << QStringLiteral("remove ") + path;
        return {};
    }

  private:
    FakeRemote& m_remote;
    const std::atomic<bool>& m_cancel;
    bool m_connected{false};
};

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
