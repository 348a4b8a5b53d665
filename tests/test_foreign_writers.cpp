// The harvest as users run it: the program as an ordinary user (nobody)
// while the pictures belong to the uploader (here root), so no permission or
// lease can stand in for the checks that tell a picture whole. Each update
// runs in a child process that drops its privileges and reports through a pipe.
#include "core/update_context.h"
#include "harvest/once_notices.h"
#include "harvest/pick_file.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tqtest;

namespace {

constexpr uid_t kNobody = 65534;

// Runs `job` in a child process as nobody (when this process may drop to it)
// and returns what it wrote.
QByteArray asNobody(const std::function<QByteArray()>& job) {
    int out[2];
    if (::pipe(out) != 0)
        qFatal("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        QByteArray result;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            result = "could not drop privileges";
        else
            result = job();
        (void)!::write(out[1], result.constData(), size_t(result.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray result;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        result.append(buf, n);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return result;
}

// One update of one stream, as the harvest runs it: choose, sweep, publish.
// Reports "chosen|outcome|lines posted".
QByteArray updateStream(const QByteArray& dir, const QByteArray& scratch, std::int64_t now) {
    FakeClock clock;
    clock.utc = now;
    QStringList posted;
    tq::UpdateContext ctx(clock, [&](const QString& m) { posted << m; });
    tq::OnceNotices notices({});
    QByteArray chosen, current = "/";
    TDateTime stamp = 0;
    tq::pickFileToCopyAndWeedFolder(dir, 0, chosen, stamp, current, ctx, notices);
    QByteArray outcome = "none";
    if (stamp != 0) {
        const tq::Status s = tq::fs::copyFile(dir + chosen, scratch, tq::utcFromSeconds(now));
        outcome = s ? QByteArray("copied") : (s.failure().message + s.failure().reason).toUtf8();
    }
    return chosen + "|" + outcome + "|" + posted.join('\n').toUtf8();
}

// A writer of root's that writes `first`, then waits for `go()` before
// writing `rest`; with `lock` it holds a write lock all along, as vsftpd does.
class PausingWriter {
  public:
    PausingWriter(const QByteArray& path, const QByteArray& first, const QByteArray& rest,
                  bool lock) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            qFatal("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (lock) {
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                ::fcntl(fd, F_SETLKW, &fl);
            }
            (void)!::write(fd, first.constData(), size_t(first.size()));
            (void)!::write(ready[1], "r", 1);
            char c;
            (void)!::read(go[0], &c, 1);
            (void)!::write(fd, rest.constData(), size_t(rest.size()));
            ::close(fd);
            (void)!::write(ready[1], "d", 1);
            for (;;)
                ::pause();
        }
        m_ready = ready[0];
        m_go = go[1];
        char c;
        (void)!::read(m_ready, &c, 1);
    }
    ~PausingWriter() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_ready);
        ::close(m_go);
    }
    // Writes the rest and closes the file; returns once done.
    void finish() {
        (void)!::write(m_go, "g", 1);
        char c;
        (void)!::read(m_ready, &c, 1);
    }

  private:
    pid_t m_pid;
    int m_ready, m_go;
};

} // namespace

class TestForeignWriters : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QByteArray m_dir;

    // A stream folder and a scratch folder the program's user may write in,
    // holding one older whole picture of root's.
    QByteArray prepare(const QByteArray& name) {
        const QByteArray d = m_dir + name + "/";
        QDir().mkpath(QString::fromUtf8(d + "cam/Older"));
        QDir().mkpath(QString::fromUtf8(d + "web"));
        for (const char* sub : {"", "cam", "cam/Older", "web"})
            ::chmod((d + sub).constData(), 0777);
        writeFile(d + "cam/prev.jpg", jpegBytes(20000, 1));
        setMtime(d + "cam/prev.jpg", utcSeconds(2024, 1, 1));
        return d;
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        m_dir = QFile::encodeName(m_tmp.path()) + "/";
        ::chmod(m_tmp.path().toLocal8Bit().constData(), 0755);
    }

    // A writer that still holds its write lock, or that paused longer than
    // the quiet time, or whose file the program may not read: the previous
    // picture stays published, the new one is never lost, and once the
    // writer is done the whole new picture goes out. While the new one is a
    // JPEG cut short, the previous whole picture is not swept either.
    void writerAtWork_data() {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<int>("firstBytes"); // written before the pause
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<bool>("sweptMeanwhile");
        QTest::newRow("whole picture, write lock still held")
            << true << 40000 << QByteArray("|still being written|") << true;
        QTest::newRow("half written, paused 10 s, no lock")
            << false << 17000 << QByteArray("|still being written|") << false;
        QTest::newRow("header only, paused 10 s, no lock")
            << false << 20 << QByteArray("|still being written|") << false;
    }
    void writerAtWork() {
        QFETCH(bool, lock);
        QFETCH(int, firstBytes);
        QFETCH(QByteArray, refusal);
        QFETCH(bool, sweptMeanwhile);
        const QByteArray d = prepare(QTest::currentDataTag());
        const QByteArray cam = d + "cam/", scratch = d + "web/TmpImg01.jpg";
        const QByteArray picture = jpegBytes(40000, 2);
        PausingWriter writer(cam + "new.jpg", picture.left(firstBytes), picture.mid(firstBytes),
                             lock);
        // The clock says the writer has been quiet for 10 s.
        const std::int64_t now = mtimeOf(cam + "new.jpg") + 10;
        const QByteArray first = asNobody([&] { return updateStream(cam, scratch, now); });
        QVERIFY2(first.startsWith("new.jpg" + refusal), first.constData());
        QVERIFY(first.contains("is left out") == false);
        QVERIFY(!QFile::exists(QString::fromUtf8(scratch)));
        QCOMPARE(readFile(cam + (sweptMeanwhile ? "Older/prev.jpg" : "prev.jpg")),
                 jpegBytes(20000, 1));
        writer.finish();
        const std::int64_t later = mtimeOf(cam + "new.jpg") + 1;
        const QByteArray second = asNobody([&] { return updateStream(cam, scratch, later); });
        QVERIFY2(second.startsWith("new.jpg|copied|"), second.constData());
        QCOMPARE(readFile(scratch), picture);
        QCOMPARE(readFile(cam + "new.jpg"), picture);
        // prev.jpg was laid out moments ago: it goes once its change is quiet.
        if (!sweptMeanwhile)
            (void)asNobody(
                [&] { return updateStream(cam, scratch, later + tq::fs::kQuietSeconds); });
        QCOMPARE(readFile(cam + "Older/prev.jpg"), jpegBytes(20000, 1)); // swept, whole
    }

    // A file that grows while updates run back to back: every copy that goes
    // out is the whole picture.
    void growingFile() {
        const QByteArray d = prepare("growing");
        const QByteArray cam = d + "cam/", scratch = d + "web/TmpImg01.jpg";
        const QByteArray picture = jpegBytes(600000, 5);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd =
                ::open((cam + "new.jpg").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            for (qsizetype at = 0; at < picture.size(); at += 1000) {
                (void)!::write(fd, picture.constData() + at,
                               size_t(std::min<qsizetype>(1000, picture.size() - at)));
                ::usleep(300); // an upload's pace
            }
            ::close(fd);
            writeFile(d + "done", "");
            ::_exit(0);
        }
        const QByteArray report = asNobody([&] {
            int published = 0, broken = 0, updates = 0;
            for (bool last = false; !last; ++updates) {
                last = QFile::exists(QString::fromUtf8(d + "done"));
                const QByteArray r = updateStream(cam, scratch, std::time(nullptr));
                if (r.startsWith("new.jpg|copied|")) {
                    ++published;
                    if (readFile(scratch) != picture)
                        ++broken;
                }
            }
            return QByteArray::number(updates) + " " + QByteArray::number(published) + " " +
                   QByteArray::number(broken);
        });
        ::waitpid(writer, nullptr, 0);
        qInfo("updates, published, broken: %s", report.constData());
        const QByteArrayList figures = report.split(' ');
        QVERIFY2(figures.size() == 3, report.constData());
        QVERIFY2(figures[0].toInt() > 3, report.constData());
        QCOMPARE(figures[2], QByteArray("0")); // no half picture published
        QVERIFY(figures[1].toInt() >= 1);      // the whole one was
        QCOMPARE(readFile(scratch), picture);
    }

    // A picture the program may not read never becomes current.
    void unreadableNewest() {
        if (::geteuid() != 0)
            QSKIP("needs root to own a file the program may not read");
        const QByteArray d = prepare("unreadable");
        const QByteArray cam = d + "cam/", scratch = d + "web/TmpImg01.jpg";
        writeFile(cam + "secret.jpg", jpegBytes(1000, 3));
        ::chmod((cam + "secret.jpg").constData(), 0600);
        const QByteArray r =
            asNobody([&] { return updateStream(cam, scratch, utcSeconds(2030, 1, 1)); });
        QVERIFY2(r.startsWith("prev.jpg|copied|"), r.constData());
        QVERIFY2(r.endsWith("secret.jpg is left out (cannot be read); it stays where it is"),
                 r.constData());
        QCOMPARE(readFile(scratch), jpegBytes(20000, 1));
    }

    // Older on another file system: a half-written picture whose writer
    // paused never crosses, whatever the clock says; once whole it crosses
    // with every byte and the original goes.
    void olderOnAnotherFileSystem() {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a tmpfs");
        const QByteArray d = prepare("tmpfs");
        const QByteArray cam = d + "cam/", scratch = d + "web/TmpImg01.jpg";
        if (::mount("tmpfs", (cam + "Older").constData(), "tmpfs", 0, "mode=0777,size=16m") != 0)
            QSKIP("cannot mount a tmpfs here");
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{cam + "Older"};
        const QByteArray picture = jpegBytes(80000, 4);
        PausingWriter writer(cam + "slow.jpg", picture.left(40000), picture.mid(40000), false);
        writeFile(cam + "current.jpg", jpegBytes(5000, 6));
        const std::int64_t t = mtimeOf(cam + "slow.jpg");
        setMtime(cam + "current.jpg", t + 10);
        // Two minutes without a write, as far as the clock tells.
        const QByteArray first = asNobody([&] { return updateStream(cam, scratch, t + 120); });
        QVERIFY2(first.startsWith("current.jpg|copied|"), first.constData());
        QCOMPARE(readFile(cam + "slow.jpg"), picture.left(40000));
        QVERIFY(!QFile::exists(QString::fromUtf8(cam + "Older/slow.jpg")));
        QCOMPARE(readFile(cam + "Older/prev.jpg"), jpegBytes(20000, 1));

        writer.finish();
        const std::int64_t t2 = mtimeOf(cam + "slow.jpg");
        setMtime(cam + "current.jpg", t2 + 10);
        const QByteArray soon = asNobody([&] { return updateStream(cam, scratch, t2 + 30); });
        QVERIFY2(soon.startsWith("current.jpg|copied|"), soon.constData());
        QVERIFY(QFile::exists(QString::fromUtf8(cam + "slow.jpg"))); // not settled yet
        const QByteArray settled = asNobody([&] { return updateStream(cam, scratch, t2 + 120); });
        QVERIFY2(settled.startsWith("current.jpg|copied|"), settled.constData());
        QVERIFY(!QFile::exists(QString::fromUtf8(cam + "slow.jpg")));
        QCOMPARE(readFile(cam + "Older/slow.jpg"), picture);
    }
};

QTEST_MAIN(TestForeignWriters)
#include "test_foreign_writers.moc"
