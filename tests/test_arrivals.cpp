// Pictures arriving in stream folders on a real file system, the window
// that turns a burst of them into one update, and the trigger that keeps
// arrivals coming by itself.
#include "core/constants.h"
#include "core/update_context.h"
#include "engine/arrival_trigger.h"
#include "engine/arrival_window.h"
#include "engine/update.h"
#include "engine/update_runner.h"
#include "harvest/once_notices.h"
#include "harvest/pick_file.h"
#include "platform/arrival_watcher.h"
#include "platform/file_system.h"
#include "settings/load_settings.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tqtest;
using namespace std::chrono_literals;

namespace {

constexpr int kEventWaitMs = 20000; // returns as soon as the event is there

// A countdown the test ends by hand.
class FakeWindowTimer : public tq::WindowTimer {
  public:
    int starts{0};
    std::chrono::milliseconds length{};
    bool running{false};

    void start(std::chrono::milliseconds l, std::function<void()> expired) override {
        ++starts;
        length = l;
        running = true;
        m_expired = std::move(expired);
    }
    void stop() override { running = false; }
    void fire() {
        QVERIFY(running);
        running = false;
        m_expired();
    }

  private:
    std::function<void()> m_expired;
};

struct Arrival {
    int stream;
    QByteArray name;
    bool operator==(const Arrival&) const = default;
};

char* toString(const Arrival& a) {
    return QTest::toString(QByteArray::number(a.stream) + ": " + a.name);
}

bool mv(const QByteArray& from, const QByteArray& to) {
    return ::rename(from.constData(), to.constData()) == 0;
}

QList<Arrival> arrivalsOf(const QSignalSpy& spy) {
    QList<Arrival> list;
    for (const QList<QVariant>& args : spy)
        list.append({args[0].toInt(), args[1].toByteArray()});
    return list;
}

// A stream folder with its Older sub-folder in a temporary directory.
class Streams {
  public:
    Streams() { QVERIFY(m_tmp.isValid()); }
    QByteArray root() const { return QFile::encodeName(m_tmp.path()) + '/'; }
    QByteArray make(const QByteArray& name) const {
        QDir().mkpath(QString::fromUtf8(root() + name + "/Older"));
        return root() + name + '/';
    }

  private:
    QTemporaryDir m_tmp;
};

std::unique_ptr<tq::ArrivalWatcher> watcher() {
    auto made = tq::makeArrivalWatcher(kPictureFilter);
    if (!made)
        qFatal("no watcher: %s", qPrintable(made.failure().report()));
    return std::move(made).value();
}

// The arrivals reported before a marker picture written into `folder` now:
// one inotify queue keeps its events in order, so once the marker is seen
// everything caused before it has been reported too.
QList<Arrival> arrivalsBeforeMarker(QSignalSpy& spy, const QByteArray& folder, int stream) {
    static int markers = 0;
    const QByteArray marker = "marker" + QByteArray::number(++markers) + ".jpg";
    writeFile(folder + marker, "m");
    const Arrival last{stream, marker};
    if (!QTest::qWaitFor([&] { return !spy.isEmpty() && arrivalsOf(spy).last() == last; },
                         kEventWaitMs))
        return {{-1, "the marker did not arrive"}};
    QList<Arrival> before = arrivalsOf(spy);
    before.removeLast();
    spy.clear();
    return before;
}

// Runs `command` through sh as the user nobody, as an FTP server writes.
bool runAsNobody(const QByteArray& command) {
    QProcess p;
    p.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                        QString::fromUtf8(command)});
    return p.waitForFinished(kEventWaitMs) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

// The engine as the front-ends wire it, with no timer: whole updates on a
// worker thread and the trigger, on two stream folders with a picture each
// and "Seconds after a picture arrives" at `kSeconds`. The updates' clock
// stands still unless the test moves it.
class ArrivalRig {
  public:
    static constexpr int kSeconds = 1;

    explicit ArrivalRig(tq::ArrivalTrigger::WatcherMaker makeWatcher = {},
                        std::chrono::milliseconds retryPeriod = std::chrono::minutes(1),
                        std::chrono::milliseconds lookAgainSecond = std::chrono::seconds(1)) {
        QVERIFY(m_tmp.isValid());
        clock.utc = std::time(nullptr);
        for (const char* sub : {"s/cam1/Older", "s/cam2/Older", "web/Images"})
            QDir().mkpath(QString::fromUtf8(dir() + sub));
        writeFile(cam(0) + "first.jpg", jpegBytes(2000, 1));
        writeFile(cam(1) + "first.jpg", jpegBytes(2000, 2));
        writeFile(dir() + "QM57ini.txt",
                  "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n"
                  "Seconds after a picture arrives=" +
                      QByteArray::number(kSeconds) +
                      "\r\n[Destinations]\r\nFull drive path and name for output file=" + dir() +
                      "web/index.htm\r\n[Source Paths And Image Labels]\r\n"
                      "Root for source data=" +
                      dir() + "s/\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n");
        m_settings = tq::loadSettings(dir(), clock, {});
        m_state.currentFolder = dir();
        m_runner = std::make_unique<tq::UpdateRunner>(
            [this] {
                return [settings = m_settings, state = m_state](tq::UpdateContext& ctx) {
                    return tq::runUpdate(settings, state, {}, ctx);
                };
            },
            [this] {
                return std::make_unique<tq::UpdateContext>(clock, [this](const QString& message) {
                    const QMutexLocker lock(&m_mutex);
                    m_posted << message;
                });
            });
        QObject::connect(m_runner.get(), &tq::UpdateRunner::finished,
                         [this](const tq::UpdateResult& result) {
                             m_state = result.state;
                             ++updates;
                             finishedMs << m_elapsed.elapsed();
                         });
        m_elapsed.start();
        trigger = std::make_unique<tq::ArrivalTrigger>(
            *m_runner, clock, [this](const QString& line) { told << line; }, nullptr,
            std::move(makeWatcher), retryPeriod, lookAgainSecond);
    }
    ~ArrivalRig() {
        trigger.reset(); // it holds the runner
        m_runner.reset();
    }

    // Starts watching, and the first update publishes the first pictures.
    bool start() {
        trigger->apply(m_settings, m_state.currentFolder);
        m_runner->request();
        return QTest::qWaitFor([&] { return updates == 1; }, kEventWaitMs) &&
               published(0) == jpegBytes(2000, 1);
    }
    QByteArray dir() const { return QFile::encodeName(m_tmp.path()) + '/'; }
    QByteArray cam(int i) const { return dir() + "s/cam" + QByteArray::number(i + 1) + '/'; }
    QByteArray published(int i) const {
        return readFile(dir() + "web/Images/TmpImg0" + QByteArray::number(i + 1) + ".jpg");
    }
    QStringList posted() const {
        const QMutexLocker lock(&m_mutex);
        return m_posted;
    }
    bool postedContains(const QString& text) const {
        for (const QString& line : posted())
            if (line.contains(text))
                return true;
        return false;
    }

    FakeClock clock;
    QStringList told;
    int updates{0};
    QList<qint64> finishedMs; // when each update finished
    std::unique_ptr<tq::ArrivalTrigger> trigger;

  private:
    QTemporaryDir m_tmp;
    QElapsedTimer m_elapsed;
    tq::Settings m_settings;
    tq::UpdateState m_state;
    std::unique_ptr<tq::UpdateRunner> m_runner;
    mutable QMutex m_mutex;
    QStringList m_posted;
};

} // namespace

class TestArrivals : public QObject {
    Q_OBJECT
  private slots:
    void pictureArrives_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("closed after writing") << QByteArray("write") << QByteArray("cam.jpg");
        QTest::newRow("letter case") << QByteArray("write") << QByteArray("CAM.JpG");
        QTest::newRow("renamed in the folder") << QByteArray("rename") << QByteArray("cam.jpg");
        QTest::newRow("moved in") << QByteArray("move in") << QByteArray("cam.jpg");
        QTest::newRow("another user writes") << QByteArray("nobody") << QByteArray("cam.jpg");
    }
    void pictureArrives() {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, name);
        if (how == "nobody" && ::geteuid() != 0)
            QSKIP("needs root to start a writer as nobody");
        Streams s;
        const QByteArray other = s.make("other");
        const QByteArray cam = s.make("cam");
        auto w = watcher();
        QSignalSpy spy(w.get(), &tq::ArrivalWatcher::arrived);
        QVERIFY(w->setFolders({other, cam}).ok());

        if (how == "write") {
            writeFile(cam + name, "jpeg");
        } else if (how == "rename") {
            writeFile(cam + "upload.tmp", "jpeg");
            QVERIFY(mv(cam + "upload.tmp", cam + name));
        } else if (how == "move in") {
            writeFile(s.root() + name, "jpeg");
            QVERIFY(mv(s.root() + name, cam + name));
        } else {
            QVERIFY(::chmod(s.root().constData(), 0777) == 0 &&
                    ::chmod(cam.constData(), 0777) == 0);
            QVERIFY(runAsNobody("printf jpeg > '" + cam + name + "'"));
            QCOMPARE(QFileInfo(QString::fromUtf8(cam + name)).ownerId(), 65534u);
        }
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{1, name}}), kEventWaitMs);
    }

    // Nothing new for the page: no arrival.
    void noArrival_data() {
        QTest::addColumn<QByteArray>("what");
        QTest::newRow("not a picture") << QByteArray("png");
        QTest::newRow("folder named like a picture") << QByteArray("folder");
        QTest::newRow("picture moved away") << QByteArray("move out");
        QTest::newRow("picture still being written") << QByteArray("open");
        QTest::newRow("sweep into Older") << QByteArray("sweep");
        QTest::newRow("one picture moved into Older") << QByteArray("move entry");
    }
    void noArrival() {
        QFETCH(QByteArray, what);
        Streams s;
        const QByteArray cam = s.make("cam");
        for (int i = 0; i < 3; ++i) {
            const QByteArray name = "old" + QByteArray::number(i) + ".jpg";
            writeFile(cam + name, "jpeg");
            setMtime(cam + name, utcSeconds(2024, 6, 1, 10, i));
        }
        auto w = watcher();
        QSignalSpy spy(w.get(), &tq::ArrivalWatcher::arrived);
        QVERIFY(w->setFolders({cam}).ok());

        int writer = -1;
        if (what == "png") {
            writeFile(cam + "cam.png", "png");
        } else if (what == "folder") {
            QVERIFY(QDir().mkdir(QString::fromUtf8(cam + "dir.jpg")));
            QVERIFY(mv(cam + "dir.jpg", cam + "moved.jpg"));
        } else if (what == "move out") {
            QVERIFY(mv(cam + "old0.jpg", s.root() + "old0.jpg"));
        } else if (what == "open") {
            writer = ::open((cam + "slow.jpg").constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(writer >= 0);
            QCOMPARE(::write(writer, "jp", 2), ssize_t(2));
        } else if (what == "sweep") {
            FakeClock clock;
            clock.utc = utcSeconds(2024, 6, 1, 11);
            tq::UpdateContext ctx(clock, {});
            QByteArray chosen, currentFolder;
            TDateTime stamp = 0;
            tq::OnceNotices notices({});
            tq::pickFileToCopyAndWeedFolder(cam, 0, chosen, stamp, currentFolder, ctx, notices);
            QCOMPARE(chosen, QByteArray("old2.jpg"));
            QVERIFY(tq::fs::fileExists(cam + "Older/old0.jpg"));
            QVERIFY(tq::fs::fileExists(cam + "Older/old1.jpg"));
        } else {
            const tq::fs::Folder folder(cam);
            const auto listed = folder.list("old0.jpg");
            QCOMPARE(listed.size(), size_t(1));
            QVERIFY(folder
                        .moveEntry(listed.front(), "Older/old0.jpg",
                                   tq::utcFromSeconds(utcSeconds(2024, 6, 1, 11)))
                        .ok());
        }
        QCOMPARE(arrivalsBeforeMarker(spy, cam, 0), QList<Arrival>());

        if (writer >= 0) { // the upload ends
            QCOMPARE(::write(writer, "eg", 2), ssize_t(2));
            QCOMPARE(::close(writer), 0);
            QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{0, "slow.jpg"}}),
                                      kEventWaitMs);
        }
    }

    // Each call maps the folders afresh: indices follow the list, a folder
    // dropped from it is quiet, one folder twice reports for both streams.
    void streamsFollowTheList() {
        Streams s;
        const QByteArray a = s.make("a");
        const QByteArray b = s.make("b");
        auto w = watcher();
        QSignalSpy spy(w.get(), &tq::ArrivalWatcher::arrived);

        QVERIFY(w->setFolders({a, b}).ok());
        writeFile(b + "1.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{1, "1.jpg"}}), kEventWaitMs);
        spy.clear();

        QVERIFY(w->setFolders({b, a}).ok());
        writeFile(a + "2.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{1, "2.jpg"}}), kEventWaitMs);
        spy.clear();

        QVERIFY(w->setFolders({a}).ok());
        writeFile(b + "3.jpg", "j");
        QCOMPARE(arrivalsBeforeMarker(spy, a, 0), QList<Arrival>());

        // A backslash separates as "/" does.
        QVERIFY(w->setFolders({a, QByteArray(a).replace('/', '\\')}).ok());
        writeFile(a + "4.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{0, "4.jpg"}, {1, "4.jpg"}}),
                                  kEventWaitMs);
    }

    // A stream folder that is gone, or made again, is watched from the next
    // setFolders; the old folder moved elsewhere no longer counts.
    void folderMadeAgain_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("deleted and made again") << QByteArray("delete");
        QTest::newRow("moved away and made again") << QByteArray("move");
        QTest::newRow("missing at first") << QByteArray("missing");
    }
    void folderMadeAgain() {
        QFETCH(QByteArray, how);
        Streams s;
        const QByteArray keep = s.make("keep");
        QByteArray cam = s.root() + "cam/";
        if (how != "missing")
            cam = s.make("cam");
        auto w = watcher();
        QSignalSpy spy(w.get(), &tq::ArrivalWatcher::arrived);
        QVERIFY(w->setFolders({keep, cam}).ok());

        if (how == "delete")
            QVERIFY(QDir(QString::fromUtf8(cam)).removeRecursively());
        else if (how == "move")
            QVERIFY(mv(s.root() + "cam", s.root() + "cam.old"));
        s.make("cam");
        writeFile(cam + "unseen.jpg", "j");
        if (how == "move")
            writeFile(s.root() + "cam.old/elsewhere.jpg", "j");
        QCOMPARE(arrivalsBeforeMarker(spy, keep, 0), QList<Arrival>());

        QVERIFY(w->setFolders({keep, cam}).ok());
        writeFile(cam + "seen.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{1, "seen.jpg"}}), kEventWaitMs);
        spy.clear();
        if (how == "move") {
            writeFile(s.root() + "cam.old/still elsewhere.jpg", "j");
            QCOMPARE(arrivalsBeforeMarker(spy, keep, 0), QList<Arrival>());
        }
    }

    // Missing or not a folder: the update says so, the watcher stays quiet.
    // A folder that cannot be watched is a failure naming it; the others are
    // still watched.
    void foldersThatCannotBeWatched() {
        Streams s;
        const QByteArray cam = s.make("cam");
        writeFile(s.root() + "file", "x");
        QVERIFY(::symlink("loop", (s.root() + "loop").constData()) == 0);
        auto w = watcher();
        QSignalSpy spy(w.get(), &tq::ArrivalWatcher::arrived);
        QVERIFY(w->setFolders({s.root() + "file/", s.root() + "none/", cam}).ok());

        const tq::Status st = w->setFolders({s.root() + "loop/", cam});
        QVERIFY(!st.ok());
        QCOMPARE(st.failure().code, ELOOP);
        QCOMPARE(st.failure().message, "Cannot watch folder \"" + QString::fromUtf8(s.root()) +
                                           "loop/\" for new pictures");
        QCOMPARE(st.failure().reason, QString::fromLocal8Bit(std::strerror(ELOOP)));
        writeFile(cam + "cam.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(spy), QList<Arrival>({{1, "cam.jpg"}}), kEventWaitMs);
    }

    // The program runs as an ordinary user while the FTP server writes as
    // another: a folder it may not read is a failure, one it may read is
    // watched, and the other user's pictures arrive.
    void ordinaryUserWatches() {
        if (::geteuid() != 0)
            QSKIP("needs root to start the watcher as nobody");
        Streams s;
        const QByteArray closed = s.make("closed");
        const QByteArray open = s.make("open");
        QVERIFY(::chmod(s.root().constData(), 0755) == 0);
        QVERIFY(::chmod(closed.constData(), 0700) == 0);
        QVERIFY(::chmod(open.constData(), 0755) == 0);
        QProcess probe;
        probe.start("setpriv",
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", TQ_ARRIVAL_PROBE,
                     QString::fromUtf8(closed), QString::fromUtf8(open)});
        QByteArray out;
        const auto readUntil = [&](const QByteArray& line) {
            return QTest::qWaitFor(
                       [&] {
                           out += probe.readAllStandardOutput();
                           return out.contains(line + '\n') ||
                                  probe.state() == QProcess::NotRunning;
                       },
                       kEventWaitMs) &&
                   out.contains(line + '\n');
        };
        QVERIFY2(readUntil("watching"), out.constData());
        QCOMPARE(out, "failed " + QByteArray::number(EACCES) + " Cannot watch folder \"" + closed +
                          "\" for new pictures\nwatching\n");
        writeFile(open + "cam.jpg", "j");
        QVERIFY2(readUntil("arrived 1 cam.jpg"), out.constData());
        QVERIFY(probe.state() == QProcess::NotRunning || probe.waitForFinished(kEventWaitMs));
        QCOMPARE(probe.exitCode(), 0);
    }

    // A stream folder that goes and comes back is watched again by itself,
    // and told of, as soon as it is back; pictures there arrive again. What
    // happens in it while it is away is not reported.
    void folderComesBack_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("deleted, then made again") << QByteArray("delete");
        QTest::newRow("deleted and made again at once") << QByteArray("at once");
        QTest::newRow("renamed away and back") << QByteArray("rename");
        QTest::newRow("replaced by a link to a folder") << QByteArray("link");
        QTest::newRow("missing at first") << QByteArray("missing");
        QTest::newRow("the folder above it gone too") << QByteArray("parent");
        QTest::newRow("a file in its place, then a folder") << QByteArray("file");
    }
    void folderComesBack() {
        QFETCH(QByteArray, how);
        Streams s;
        const QByteArray keep = s.make("keep");
        const QByteArray up = s.root() + "up/";
        const QByteArray cam = up + "cam/";
        if (how != "missing")
            s.make("up/cam");
        auto w = watcher();
        QSignalSpy arrivals(w.get(), &tq::ArrivalWatcher::arrived);
        QSignalSpy returned(w.get(), &tq::ArrivalWatcher::folderReturned);
        QVERIFY(w->setFolders({keep, cam}).ok());

        if (how == "rename") {
            QVERIFY(mv(up + "cam", up + "cam.away"));
            writeFile(up + "cam.away/away.jpg", "j");
        } else if (how == "parent") {
            QVERIFY(QDir(QString::fromUtf8(up)).removeRecursively());
        } else if (how != "missing") {
            QVERIFY(QDir(QString::fromUtf8(cam)).removeRecursively());
        }
        if (how == "file")
            writeFile(up + "cam", "not a folder");
        if (how != "at once") { // the watcher has seen it go
            QCOMPARE(arrivalsBeforeMarker(arrivals, keep, 0), QList<Arrival>());
            QCOMPARE(returned.count(), 0);
        }

        if (how == "rename") {
            QVERIFY(mv(up + "cam.away", up + "cam"));
        } else if (how == "link") {
            s.make("elsewhere");
            QCOMPARE(::symlink((s.root() + "elsewhere").constData(), (up + "cam").constData()), 0);
        } else {
            if (how == "file")
                QCOMPARE(::unlink((up + "cam").constData()), 0);
            s.make("up/cam");
        }
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, kEventWaitMs);
        QCOMPARE(returned.first().first().toInt(), 1);
        writeFile(cam + "back.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(arrivals), QList<Arrival>({{1, "back.jpg"}}),
                                  kEventWaitMs);
        QCOMPARE(returned.count(), 1);
        // Watched as it is: setFolders again tells nothing new.
        QVERIFY(w->setFolders({keep, cam}).ok());
        QCOMPARE(returned.count(), 1);
    }

    // With no timer at all, a picture dropped into a stream folder that
    // went and came back is published within the wait plus two seconds.
    void comebackPublishes_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("removed and made again") << QByteArray("remove");
        QTest::newRow("renamed away and back") << QByteArray("rename");
        QTest::newRow("replaced by a link to a folder") << QByteArray("link");
    }
    void comebackPublishes() {
        QFETCH(QByteArray, how);
        ArrivalRig rig;
        QVERIFY(rig.start());
        const QByteArray cam = rig.cam(0);
        const QByteArray folder = cam.chopped(1);
        if (how == "rename")
            QVERIFY(mv(folder, folder + ".away"));
        else
            QVERIFY(QDir(QString::fromUtf8(cam)).removeRecursively());
        QTest::qWait(500); // gone for a while: the trigger's event loop sees it go

        if (how == "rename") {
            QVERIFY(mv(folder + ".away", folder));
        } else if (how == "link") {
            QVERIFY(QDir().mkpath(QString::fromUtf8(rig.dir() + "elsewhere/Older")));
            QCOMPARE(::symlink((rig.dir() + "elsewhere").constData(), folder.constData()), 0);
        } else {
            QVERIFY(QDir().mkpath(QString::fromUtf8(cam + "Older")));
        }
        const QByteArray picture = jpegBytes(3000, 3);
        writeFile(cam + "back.jpg", picture);
        QTRY_VERIFY_WITH_TIMEOUT(rig.published(0) == picture, (ArrivalRig::kSeconds + 2) * 1000);
        QCOMPARE(rig.told, QStringList());
    }

    // A picture the update after its arrival leaves unpublished, because it
    // may still be written, is published by one update more once it can be:
    // no other arrival, no timer. Then nothing more runs.
    void unpublishedIsLookedAtAgain_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("no JPEG: after its quiet time") << QByteArray("no JPEG");
        QTest::newRow("write-locked: after the lock") << QByteArray("locked");
    }
    void unpublishedIsLookedAtAgain() {
        QFETCH(QByteArray, how);
        ArrivalRig rig;
        QVERIFY(rig.start());
        const QByteArray cam = rig.cam(0);
        const QByteArray picture = how == "no JPEG" ? QByteArray(500, 'x') : jpegBytes(3000, 4);
        int fd = -1;
        struct flock lock {};
        lock.l_whence = SEEK_SET;
        if (how == "no JPEG") {
            writeFile(cam + "new.jpg", picture);
        } else { // locked as an FTP server locks an upload, then moved in
            writeFile(rig.dir() + "upload", picture);
            fd = ::open((rig.dir() + "upload").constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(fd >= 0);
            lock.l_type = F_WRLCK;
            QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
            QVERIFY(mv(rig.dir() + "upload", cam + "new.jpg"));
        }
        rig.clock.utc = mtimeOf(cam + "new.jpg"); // just written, as the update sees it

        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 2, kEventWaitMs);
        QVERIFY2(rig.postedContains("new.jpg is not published (still being written)"),
                 qPrintable(rig.posted().join('|')));
        QVERIFY(rig.published(0) != picture);
        if (fd >= 0) { // the server lets go of its upload: unlocked, closed
            lock.l_type = F_UNLCK;
            QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
            ::close(fd);
        }
        rig.clock.utc += tq::fs::kQuietSeconds + 1;

        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 3, kEventWaitMs);
        QVERIFY(rig.published(0) == picture);
        QTest::qWait(3000); // a follow-up that came back would be here by now
        QCOMPARE(rig.updates, 3);
    }

    // A picture that stays unpublished (an upload that keeps its lock) is
    // looked at again, but less and less often: never a loop of updates.
    void stillUnpublishedIsLookedAtLessOften() {
        ArrivalRig rig;
        QVERIFY(rig.start());
        const QByteArray cam = rig.cam(0);
        writeFile(rig.dir() + "upload", jpegBytes(3000, 6));
        const int fd = ::open((rig.dir() + "upload").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock lock {};
        lock.l_whence = SEEK_SET;
        lock.l_type = F_WRLCK;
        QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        QVERIFY(mv(rig.dir() + "upload", cam + "new.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 2, kEventWaitMs);
        rig.clock.utc = mtimeOf(cam + "new.jpg") + 60; // long past its last write

        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 5, kEventWaitMs);
        const qint64 second = rig.finishedMs[3] - rig.finishedMs[2];
        const qint64 third = rig.finishedMs[4] - rig.finishedMs[3];
        // 2 s, then 4 s, from the end of one update to the end of the next.
        QVERIFY2(second >= 1990 && third >= 3990,
                 qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(second).arg(third)));
        ::close(fd);
    }

    // A picture that arrives while the watcher cannot start is seen by no
    // event: once the watcher starts again an update looks, and publishes
    // it with no other arrival and no timer.
    void arrivalWhileTheWatcherCannotStart() {
        const tq::Failure failure{
            QStringLiteral("Cannot watch the stream folders for new pictures"),
            QString::fromLocal8Bit(std::strerror(EMFILE)), tq::Why::System, EMFILE};
        bool canStart = false;
        ArrivalRig rig(
            [&](const QByteArray& pattern) -> tq::Result<std::unique_ptr<tq::ArrivalWatcher>> {
                if (!canStart)
                    return failure;
                return tq::makeArrivalWatcher(pattern);
            },
            100ms);
        QVERIFY(rig.start());
        QVERIFY(!rig.trigger->isWatching());
        const QByteArray picture = jpegBytes(3000, 7);
        writeFile(rig.cam(1) + "unseen.jpg", picture);
        rig.clock.utc = mtimeOf(rig.cam(1) + "unseen.jpg") + 60;
        canStart = true;
        QTRY_VERIFY_WITH_TIMEOUT(rig.trigger->isWatching(), kEventWaitMs);
        // The copy is on disk before the update's end reaches this thread:
        // the count is waited for, then the picture looked at.
        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 2, kEventWaitMs);
        QCOMPARE(rig.published(1), picture);
    }

    // The looks at a picture that stays unpublished come less and less
    // often, doubling up to 64 s and staying there. The trigger's second is
    // 20 ms here, so the whole climb takes a few seconds; only the least
    // wait is checked, less the timer's own millisecond rounding.
    void stillUnpublishedBacksOffTo64Seconds() {
        constexpr auto second = 20ms;
        ArrivalRig rig({}, std::chrono::minutes(1), second);
        QVERIFY(rig.start());
        const QByteArray cam = rig.cam(0);
        writeFile(rig.dir() + "upload", jpegBytes(3000, 6));
        const int fd = ::open((rig.dir() + "upload").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock lock {};
        lock.l_whence = SEEK_SET;
        lock.l_type = F_WRLCK;
        QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        QVERIFY(mv(rig.dir() + "upload", cam + "new.jpg"));
        rig.clock.utc = mtimeOf(cam + "new.jpg") + 60; // long past its last write
        // Update n (from 1) is followed by a wait of 2^min(n-2, 6) seconds;
        // 2 s, 4 s ... 64 s, 64 s end at update 10.
        QTRY_COMPARE_WITH_TIMEOUT(rig.updates, 10, kEventWaitMs);
        ::close(fd);
        QString gaps;
        bool ok = true;
        for (int n = 3; n <= 9; ++n) {
            const qint64 gap = rig.finishedMs[n] - rig.finishedMs[n - 1];
            const qint64 least = (qint64(1) << std::min(n - 2, 6)) * second.count();
            gaps += QStringLiteral("%1 ms (at least %2) ").arg(gap).arg(least);
            ok = ok && gap >= least - 10;
        }
        QVERIFY2(ok, qPrintable(gaps));
    }

    // A watcher that cannot start (the system's inotify instances used up)
    // is told once and tried again until it starts; that is told too, and
    // arrivals are then published.
    void watcherStartsLater_data() {
        QTest::addColumn<int>("failures");
        QTest::newRow("once") << 1;
        QTest::newRow("three times") << 3;
    }
    void watcherStartsLater() {
        QFETCH(int, failures);
        const tq::Failure failure{
            QStringLiteral("Cannot watch the stream folders for new pictures"),
            QString::fromLocal8Bit(std::strerror(EMFILE)), tq::Why::System, EMFILE};
        int tries = 0;
        ArrivalRig rig(
            [&](const QByteArray& pattern) -> tq::Result<std::unique_ptr<tq::ArrivalWatcher>> {
                if (++tries <= failures)
                    return failure;
                return tq::makeArrivalWatcher(pattern);
            },
            100ms);
        QVERIFY(rig.start());
        QCOMPARE(rig.told, QStringList({failure.report()}));
        QVERIFY(!rig.trigger->isWatching());

        QTRY_VERIFY_WITH_TIMEOUT(rig.trigger->isWatching(), kEventWaitMs);
        QCOMPARE(rig.told, QStringList({failure.report(),
                                        "Watching the stream folders for new pictures again"}));
        QCOMPARE(tries, failures + 1);
        const QByteArray picture = jpegBytes(3000, 5);
        writeFile(rig.cam(1) + "new.jpg", picture);
        QTRY_VERIFY_WITH_TIMEOUT(rig.published(1) == picture, (ArrivalRig::kSeconds + 2) * 1000);
        QCOMPARE(tries, failures + 1);
    }

    // A hundred pictures close together give one update; the next picture
    // opens the next window.
    void burstGivesOneUpdate() {
        Streams s;
        const QByteArray a = s.make("a");
        const QByteArray b = s.make("b");
        auto w = watcher();
        auto* timer = new FakeWindowTimer;
        tq::ArrivalWindow window(1s, std::unique_ptr<tq::WindowTimer>(timer));
        connect(w.get(), &tq::ArrivalWatcher::arrived, &window, &tq::ArrivalWindow::noteArrival);
        QSignalSpy arrivals(w.get(), &tq::ArrivalWatcher::arrived);
        QSignalSpy due(&window, &tq::ArrivalWindow::due);
        QVERIFY(w->setFolders({a, b}).ok());

        for (int i = 0; i < 100; ++i)
            writeFile((i % 2 ? a : b) + QByteArray::number(i) + ".jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.count(), 100, kEventWaitMs);
        QCOMPARE(timer->starts, 1);
        QCOMPARE(timer->length, 1000ms);
        QCOMPARE(due.count(), 0);
        timer->fire();
        QCOMPARE(due.count(), 1);
        QVERIFY(!window.isOpen());

        writeFile(a + "next.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.count(), 101, kEventWaitMs);
        QCOMPARE(timer->starts, 2);
        timer->fire();
        QCOMPARE(due.count(), 2);
    }

    // A queue overflow, made for real by more events than the kernel keeps
    // while the event loop does not run, makes an update due; pictures that
    // come afterwards are reported again.
    void overflowMakesUpdateDue() {
        const QByteArray limitText = readFile("/proc/sys/fs/inotify/max_queued_events").trimmed();
        bool ok = false;
        const int limit = limitText.toInt(&ok);
        if (!ok || limit > 1 << 20)
            QSKIP("the inotify queue limit is unknown or too large to fill quickly");
        Streams s;
        const QByteArray cam = s.make("cam");
        auto w = watcher();
        auto* timer = new FakeWindowTimer;
        tq::ArrivalWindow window(1s, std::unique_ptr<tq::WindowTimer>(timer));
        connect(w.get(), &tq::ArrivalWatcher::overflowed, &window,
                &tq::ArrivalWindow::noteOverflow);
        QSignalSpy overflows(w.get(), &tq::ArrivalWatcher::overflowed);
        QSignalSpy due(&window, &tq::ArrivalWindow::due);
        QVERIFY(w->setFolders({cam}).ok());

        // Two names taking turns: the kernel merges only repeats of the last event.
        const QByteArray names[2] = {cam + "a.jpg", cam + "b.jpg"};
        for (int i = 0; i < limit + 64; ++i) {
            const int fd = ::open(names[i % 2].constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QTRY_VERIFY_WITH_TIMEOUT(overflows.count() >= 1, kEventWaitMs);
        QVERIFY(window.isOpen());
        timer->fire();
        QCOMPARE(due.count(), 1);

        QSignalSpy arrivals(w.get(), &tq::ArrivalWatcher::arrived);
        writeFile(cam + "after.jpg", "j");
        QTRY_VERIFY_WITH_TIMEOUT(
            !arrivals.isEmpty() && arrivals.last()[1].toByteArray() == "after.jpg", kEventWaitMs);
    }

    // The engine runs on a worker thread: the watcher and the window move
    // there, and their signals reach this thread queued.
    void onWorkerThread() {
        Streams s;
        const QByteArray cam = s.make("cam");
        QThread worker;
        auto w = watcher();
        auto* window = new tq::ArrivalWindow(10ms);
        connect(w.get(), &tq::ArrivalWatcher::arrived, window, &tq::ArrivalWindow::noteArrival);
        w->moveToThread(&worker);
        window->moveToThread(&worker);
        connect(&worker, &QThread::finished, window, &QObject::deleteLater);
        connect(&worker, &QThread::finished, w.get(), &QObject::deleteLater);
        QList<Arrival> seen;
        int due = 0;
        connect(w.get(), &tq::ArrivalWatcher::arrived, this,
                [&](int stream, const QByteArray& name) {
                    seen.append({stream, name});
                });
        connect(window, &tq::ArrivalWindow::due, this, [&] { ++due; });
        worker.start();
        bool set = false;
        QMetaObject::invokeMethod(
            w.get(), [&] { set = w->setFolders({cam}).ok(); }, Qt::BlockingQueuedConnection);
        QVERIFY(set);

        writeFile(cam + "cam.jpg", "j");
        QTRY_COMPARE_WITH_TIMEOUT(seen, QList<Arrival>({{0, "cam.jpg"}}), kEventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(due, 1, kEventWaitMs); // on the window's own QTimer
        w.release();                                     // deleted on its thread when that ends
        worker.quit();
        QVERIFY(worker.wait(kEventWaitMs));
    }

    // The window on its own: one update per window, however many arrivals
    // and overflows; nothing without an arrival.
    void windowGathersArrivals_data() {
        QTest::addColumn<QByteArray>("events"); // a: arrival, o: overflow, e: the window ends
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("dues");
        QTest::newRow("nothing arrives") << QByteArray("") << 0 << 0;
        QTest::newRow("one arrival") << QByteArray("ae") << 1 << 1;
        QTest::newRow("many in one window") << QByteArray("aaaaae") << 1 << 1;
        QTest::newRow("overflow alone") << QByteArray("oe") << 1 << 1;
        QTest::newRow("overflow in a window") << QByteArray("aoae") << 1 << 1;
        QTest::newRow("two windows") << QByteArray("aaeaae") << 2 << 2;
        QTest::newRow("still open") << QByteArray("aaeaa") << 2 << 1;
    }
    void windowGathersArrivals() {
        QFETCH(QByteArray, events);
        QFETCH(int, starts);
        QFETCH(int, dues);
        auto* timer = new FakeWindowTimer;
        tq::ArrivalWindow window(3s, std::unique_ptr<tq::WindowTimer>(timer));
        QSignalSpy due(&window, &tq::ArrivalWindow::due);
        for (char e : events) {
            if (e == 'a')
                window.noteArrival();
            else if (e == 'o')
                window.noteOverflow();
            else
                timer->fire();
        }
        QCOMPARE(timer->starts, starts);
        QCOMPARE(due.count(), dues);
        QCOMPARE(window.isOpen(), starts > dues);
        QCOMPARE(timer->running, window.isOpen());
    }

    void windowOnItsOwnTimer() {
        tq::ArrivalWindow window(50ms);
        QSignalSpy due(&window, &tq::ArrivalWindow::due);
        window.noteArrival();
        QVERIFY(window.isOpen());
        QVERIFY(due.wait(kEventWaitMs));
        QCOMPARE(due.count(), 1);
        QVERIFY(!window.isOpen());
    }
};

QTEST_MAIN(TestArrivals)
#include "test_arrivals.moc"
