// What an uploader controls in the stream folders, and anyone who may create
// names in the web folder: links to the user's files, hidden names, names
// renamed over, uploads given up. None may publish or overwrite what they
// point at, and the caption always belongs to the bytes published.
#include "core/update_context.h"
#include "harvest/harvest.h"
#include "harvest/stamps.h"
#include "platform/file_system.h"
#include "settings/load_settings.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tqtest;
namespace fs = tq::fs;

namespace {

// The user the program runs as owns the folders; the uploader is another.
constexpr uid_t kUploader = kNobody;
constexpr uid_t kOtherUploader = 65533; // when the program itself runs as nobody

bool isLink(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool plantLink(const QByteArray& target, const QByteArray& link, uid_t owner) {
    return ::symlink(target.constData(), link.constData()) == 0 &&
           ::lchown(link.constData(), owner, gid_t(owner)) == 0;
}

// A context that lets a test act at the moment the update reaches a path.
class SteppingContext : public tq::UpdateContext {
  public:
    using UpdateContext::UpdateContext;
    std::function<void(const QByteArray&)> onReach;
    void reach(const QByteArray& what) override {
        UpdateContext::reach(what);
        if (onReach)
            onReach(what);
    }
};

// One stream "cam/" with its Older, and a web folder with Images/.
struct Workspace {
    QTemporaryDir tmp;
    QByteArray d = QFile::encodeName(tmp.path()) + "/";
    QByteArray cam = d + "cam/", images = d + "web/Images/", page = d + "web/index.htm";
    FakeClock clock;
    tq::Settings settings;
    tq::UpdateState state;
    QStringList posted;

    Workspace() {
        QDir().mkpath(QString::fromUtf8(cam + "Older"));
        QDir().mkpath(QString::fromUtf8(images));
        ::chmod(d.constData(), 0755);
        clock.utc = utcSeconds(2024, 12, 13, 10, 15, 30);
        settings.values.dataRoot = "";
        settings.values.streamFolders[0] = cam;
        settings.values.outputPath = page;
        settings.outputFolder = d + "web/";
        settings.streams = 1;
    }
    void harvest(const std::function<void(const QByteArray&)>& onReach = {}) {
        SteppingContext ctx(clock, [this](const QString& m) { posted << m; });
        ctx.onReach = onReach;
        tq::harvestStreams(settings, 0, state, ctx);
    }
    // A picture written `ago` seconds before the clock.
    void picture(const QByteArray& name, const QByteArray& bytes, std::int64_t ago) {
        writeFile(cam + name, bytes);
        setMtime(cam + name, clock.utc - ago);
    }
    TDateTime stampOf(const QByteArray& path) const {
        return tq::stampFromFileTime(mtimeOf(path), 0);
    }
};

// A child process that opens a file for writing without a lock, as an FTP
// server or rsync --inplace does, writes `content` into it (nothing when
// empty) and holds it open until close().
class OpenWriter {
  public:
    OpenWriter(const QByteArray& path, const QByteArray& content, std::int64_t mtime) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            qFatal("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0666);
            if (!content.isEmpty()) {
                (void)!::write(fd, content.constData(), size_t(content.size()));
                const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
                ::futimens(fd, times);
            }
            (void)!::write(ready[1], "x", 1);
            char c;
            (void)!::read(done[0], &c, 1); // until the test closes its end
            ::close(fd);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        m_done = done[1];
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~OpenWriter() { close(); }
    void close() {
        if (m_pid <= 0)
            return;
        ::close(m_done);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

  private:
    pid_t m_pid{0};
    int m_done{-1};
};

} // namespace

class TestUploaders : public QObject {
    Q_OBJECT

  private slots:
    // A link another user planted in a stream folder is never followed: what
    // it names is not published, the real picture stays current and is not
    // swept, and the link is named once. A link whose owner owns what it
    // names (or root's) works as any picture.
    void linkInStreamFolder_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("byUploader");
        QTest::addColumn<bool>("followed");
        QTest::newRow("uploader's link to the user's private file") << "secret" << true << false;
        QTest::newRow("uploader's link to the user's private picture")
            << "private.jpg" << true << false;
        QTest::newRow("uploader's link through their own link to the user's file")
            << "chain" << true << false;
        QTest::newRow("uploader's link to the uploader's picture") << "theirs.jpg" << true << true;
        QTest::newRow("the user's own link to the user's picture")
            << "private.jpg" << false << true;
    }
    void linkInStreamFolder() {
        QFETCH(QString, target);
        QFETCH(bool, byUploader);
        QFETCH(bool, followed);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        Workspace w;
        const QByteArray home = w.d + "home/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(home)));
        const QByteArray secret = "ssh-ed25519 AAAA the user's key\n";
        writeFile(home + "secret", secret);
        writeFile(home + "private.jpg", jpegBytes(9000, 7));
        writeFile(home + "theirs.jpg", jpegBytes(9000, 8));
        QVERIFY(::lchown((home + "theirs.jpg").constData(), kUploader, kUploader) == 0);
        for (const char* f : {"secret", "private.jpg", "theirs.jpg"}) {
            ::chmod((home + f).constData(), 0600);
            setMtime(home + f, w.clock.utc - 10);
        }
        const QByteArray real = jpegBytes(12000, 1);
        w.picture("real.jpg", real, 100);
        const QByteArray link = w.cam + "zz.jpg";
        if (target == "chain") {
            QVERIFY(plantLink(home + "secret", w.d + "hop", kUploader));
            QVERIFY(plantLink(w.d + "hop", link, kUploader));
        } else {
            QVERIFY(plantLink(home + target.toUtf8(), link, byUploader ? kUploader : 0));
        }

        w.harvest();
        w.harvest(); // named once
        QVERIFY(isLink(link));
        QCOMPARE(readFile(home + "secret"), secret);
        if (followed) {
            QCOMPARE(readFile(w.images + "TmpImg01.jpg"), readFile(link));
            QCOMPARE(entryNamesIn(w.cam + "Older/"), QSet<QByteArray>{"real.jpg"});
            QCOMPARE(w.posted, QStringList());
            return;
        }
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), real);
        QCOMPARE(w.state.stamps[0], w.stampOf(w.cam + "real.jpg"));
        QCOMPARE(entryNamesIn(w.cam + "Older/"), QSet<QByteArray>());
        QCOMPARE(w.posted, QStringList{QStringLiteral("Stream 1: %1zz.jpg is left out (a link "
                                                      "made by another user); it stays where it is")
                                           .arg(QString::fromUtf8(w.cam))});
    }

    // The page, a scratch copy and the settings file are not written through
    // a link another user planted where they are replaced: the file it names
    // stays as it was, the link stays, and the failure says why. Rows run as
    // root (the user) and, where it counts, as an ordinary user.
    void linkWhereFilesAreReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<bool>("dangling");
        for (const QString kind : {"page", "scratch copy", "settings file"})
            for (const bool asNobody : {false, true})
                for (const bool dangling : {false, true}) {
                    const QString row = kind + (asNobody ? ", as nobody" : ", as root") +
                                        (dangling ? ", link to a missing file" : "");
                    QTest::newRow(row.toUtf8().constData()) << kind << asNobody << dangling;
                }
    }
    void linkWhereFilesAreReplaced() {
        QFETCH(QString, kind);
        QFETCH(bool, asNobody);
        QFETCH(bool, dangling);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        const QByteArray home = d + "home/", web = d + "web/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(home)));
        QVERIFY(QDir().mkpath(QString::fromUtf8(web)));
        const uid_t user = asNobody ? kNobody : 0;
        const uid_t uploader = asNobody ? kOtherUploader : kUploader;
        ::chmod(d.constData(), 0755);
        ::chmod(web.constData(), 01777); // anyone may create names, as in a shared web folder
        QVERIFY(::chown(home.constData(), user, gid_t(user)) == 0);
        const QByteArray keys = home + "authorized_keys", source = d + "cam.jpg";
        const QByteArray before = "the user's own content\n";
        if (!dangling) {
            writeFile(keys, before);
            ::chmod(keys.constData(), 0600);
            QVERIFY(::chown(keys.constData(), user, gid_t(user)) == 0);
        }
        writeFile(source, jpegBytes(5000, 3));
        ::chmod(source.constData(), 0644);
        setMtime(source, mtimeOf(source) - 3600);
        const QByteArray target = web + (kind == "page"           ? "index.htm"
                                         : kind == "scratch copy" ? "TmpImg01.jpg"
                                                                  : "QM57ini.txt");
        QVERIFY(plantLink(keys, target, uploader));

        const auto attempt = [&]() -> int {
            const tq::Status done =
                kind == "page" ? fs::saveLines(target, {"<html>"})
                : kind == "scratch copy"
                    ? fs::copyFile(source, target, mtimeOf(source) + 3600)
                    : fs::saveLines(target, {"[Misc]"}, fs::Durability::AtomicAndFlushed);
            if (done)
                return 1;
            if (done.failure().code != fs::kForeignLinkCode ||
                done.failure().reason != QStringLiteral("a link made by another user"))
                return 2;
            if (kind != "scratch copy" &&
                !done.failure().message.contains(QString::fromUtf8(target)))
                return 3;
            return fs::checkWritable(target).ok() ? 4 : 0;
        };
        QCOMPARE(asNobody ? runAsNobody(attempt) : attempt(), 0);
        QVERIFY(isLink(target));
        if (dangling)
            QVERIFY(!QFile::exists(QString::fromUtf8(keys)));
        else
            QCOMPARE(readFile(keys), before);
        QCOMPARE(entryNamesIn(home),
                 dangling ? QSet<QByteArray>() : QSet<QByteArray>{"authorized_keys"});
        for (const QByteArray& name : entryNamesIn(web))
            QVERIFY2(!name.contains(".tq-"), name.constData());
    }

    // In an update, a scratch copy that is another user's link is named with
    // its path and the reason, once, and what it names stays as it was.
    void scratchCopyThatIsAnotherUsersLink() {
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        Workspace w;
        const QByteArray keys = w.d + "authorized_keys";
        writeFile(keys, "the user's key\n");
        QVERIFY(plantLink(keys, w.images + "TmpImg01.jpg", kUploader));
        w.picture("a.jpg", "ssh-ed25519 the uploader's key", 100);
        w.harvest();
        w.harvest();
        QCOMPARE(readFile(keys), QByteArray("the user's key\n"));
        QVERIFY(isLink(w.images + "TmpImg01.jpg"));
        QCOMPARE(w.posted,
                 QStringList{QStringLiteral("Stream 1: %1a.jpg is not published (Unable to create "
                                            "file \"%2TmpImg01.jpg\": a link made by another "
                                            "user); the page keeps the picture it showed")
                                 .arg(QString::fromUtf8(w.cam), QString::fromUtf8(w.images))});
    }

    // A sweep folder replaced by another user's link to a folder of the
    // user's: nothing is moved there (nothing of the user's replaced), the
    // pictures stay for a later update.
    void sweepFolderIsAnotherUsersLink() {
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        Workspace w;
        const QByteArray mine = w.d + "mine/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(mine)));
        writeFile(mine + "old.jpg", "the user's own picture");
        QVERIFY(QDir(QString::fromUtf8(w.cam + "Older")).removeRecursively());
        QVERIFY(plantLink(mine, w.cam + "Older", kUploader));
        w.picture("old.jpg", jpegBytes(4000, 1), 300);
        w.picture("new.jpg", jpegBytes(4000, 2), 100);
        w.harvest();
        QCOMPARE(readFile(mine + "old.jpg"), QByteArray("the user's own picture"));
        QCOMPARE(entryNamesIn(mine), QSet<QByteArray>{"old.jpg"});
        QVERIFY(entryNamesIn(w.cam).contains("old.jpg"));
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), readFile(w.cam + "new.jpg"));
        w.harvest(); // said once
        QCOMPARE(w.posted, QStringList{QStringLiteral("Stream 1: %1Older\\ cannot take older "
                                                      "pictures (a link made by another user); "
                                                      "they stay where they are")
                                           .arg(QString::fromUtf8(w.cam))});
    }

    // On Linux "*" does not match a leading dot: an uploader's hidden
    // temporary file is no picture, and stays where it is, unnamed.
    void hiddenNamesAreNoPictures_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("lftp's partial") << QByteArray(".in.cam.jpg") << false;
        QTest::newRow("hidden whole picture") << QByteArray(".x.jpg") << true;
        QTest::newRow("rsync's temporary") << QByteArray(".live.jpg.a1B2c3") << false;
    }
    void hiddenNamesAreNoPictures() {
        QFETCH(QByteArray, name);
        QFETCH(bool, whole);
        Workspace w;
        const QByteArray real = jpegBytes(8000, 1);
        w.picture("real.jpg", real, 300);
        const QByteArray jpeg = jpegBytes(8000, 2);
        w.picture(name, whole ? jpeg : jpeg.left(3000), 1);
        w.harvest();
        w.clock.utc += 600; // the hidden one long given up
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), real);
        QVERIFY(entryNamesIn(w.cam).contains(name));
        QCOMPARE(entryNamesIn(w.cam + "Older/"), QSet<QByteArray>());
        QCOMPARE(w.posted, QStringList());
    }

    // A JPEG cut short and left so past the settle time does not compete:
    // the newest whole picture stays current and published, and the partial
    // goes to Older like an older picture. One still being written does.
    void givenUpUploadDoesNotCompete_data() {
        QTest::addColumn<int>("partialAgo");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("cut short two minutes ago") << 120 << true;
        QTest::newRow("cut short a day ago") << 86400 << true;
        QTest::newRow("still arriving") << 1 << false;
    }
    void givenUpUploadDoesNotCompete() {
        QFETCH(int, partialAgo);
        QFETCH(bool, givenUp);
        Workspace w;
        const QByteArray whole = jpegBytes(20000, 1), earlier = jpegBytes(20000, 3);
        w.picture("earlier.jpg", earlier, 100000);
        w.picture("whole.jpg", whole, 100000 - 10);
        w.harvest();
        const TDateTime wholeStamp = w.stampOf(w.cam + "whole.jpg");
        QCOMPARE(w.state.stamps[0], wholeStamp);
        w.picture("cut.jpg", jpegBytes(20000, 2).left(7000), partialAgo);
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        QCOMPARE(w.state.stamps[0], wholeStamp);
        if (givenUp) {
            QCOMPARE(entryNamesIn(w.cam + "Older/"), (QSet<QByteArray>{"earlier.jpg", "cut.jpg"}));
            QVERIFY(entryNamesIn(w.cam).contains("whole.jpg"));
            QCOMPARE(w.posted, QStringList());
        } else {
            QVERIFY(entryNamesIn(w.cam).contains("cut.jpg"));
            QCOMPARE(w.posted.size(), 1);
            QVERIFY2(w.posted[0].contains(QStringLiteral("cut.jpg is not published (still being "
                                                         "written)")),
                     qPrintable(w.posted[0]));
        }
    }

    // An upload cut off mid-way: while it may still be under way the whole
    // picture before it is neither swept nor replaced on the page, and once
    // it is given up the stream still has that picture.
    void uploadUnderWayThenGivenUp() {
        Workspace w;
        const QByteArray whole = jpegBytes(20000, 1);
        w.picture("whole.jpg", whole, 300);
        w.harvest();
        w.picture("cut.jpg", jpegBytes(20000, 2).left(7000), 1);
        w.harvest();
        QVERIFY(entryNamesIn(w.cam).contains("whole.jpg"));
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        w.clock.utc += 120;
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        QCOMPARE(w.state.stamps[0], w.stampOf(w.cam + "whole.jpg"));
        QCOMPARE(entryNamesIn(w.cam + "Older/"), QSet<QByteArray>{"cut.jpg"});
        QCOMPARE(w.posted.size(), 1); // "not published (still being written)", once
    }

    // A name is the bytes it is: a "\\" in it is no separator, so a name
    // shaped like a path never reaches a file outside the stream folder.
    void backslashNameStaysInItsFolder() {
        Workspace w;
        const QByteArray home = w.d + "home/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(home)));
        const QByteArray secret = jpegBytes(9000, 5);
        writeFile(home + "private.jpg", secret);
        const QByteArray name = "Older\\..\\..\\home\\private.jpg", own = jpegBytes(9000, 6);
        w.picture(name, own, 100);
        w.harvest();
        QVERIFY2(readFile(w.images + "TmpImg01.jpg") == own, qPrintable(w.posted.join("\n")));
        w.picture("later.jpg", jpegBytes(9000, 7), 10);
        w.harvest();
        QCOMPARE(entryNamesIn(w.cam + "Older/"), QSet<QByteArray>{name});
        QCOMPARE(readFile(home + "private.jpg"), secret);
        QCOMPARE(entryNamesIn(home), QSet<QByteArray>{"private.jpg"});
        QCOMPARE(w.posted, QStringList());
    }

    // Across file systems a partial given up cannot move whole: it stays,
    // named once, and still does not compete.
    void givenUpUploadAcrossFileSystemsStays() {
        if (!runningAsRoot())
            QSKIP("needs root to mount a tmpfs");
        Workspace w;
        const TmpfsMount older(w.cam + "Older", "size=1m");
        QVERIFY(older.mounted());
        const QByteArray whole = jpegBytes(20000, 1);
        w.picture("whole.jpg", whole, 600);
        w.picture("cut.jpg", jpegBytes(20000, 2).left(7000), 300);
        w.harvest();
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        QVERIFY(entryNamesIn(w.cam).contains("cut.jpg"));
        QCOMPARE(w.posted, QStringList{QStringLiteral("Stream 1: %1cut.jpg is left out (not a "
                                                      "whole picture); it stays where it is")
                                           .arg(QString::fromUtf8(w.cam))});
    }

    // A file some process holds open for writing, with no lock and quiet
    // times that look settled, is neither swept nor published until it is
    // closed. As root a lease probe also tells; as an ordinary user on
    // another user's file only the folder's inotify watch does.
    void openWriterIsNeitherMovedNorPublished_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("asNobody");
        for (const bool asNobody : {false, true}) {
            const char* who = asNobody ? ", as nobody" : ", as root";
            QTest::newRow(qPrintable(QStringLiteral("an older picture a sweep would move") + who))
                << "older" << asNobody;
            QTest::newRow(qPrintable(QStringLiteral("the newest picture, whole") + who))
                << "newest" << asNobody;
        }
    }
    void openWriterIsNeitherMovedNorPublished() {
        QFETCH(QString, file);
        QFETCH(bool, asNobody);
        if (asNobody && !runningAsRoot())
            QSKIP("needs root to drop to nobody");
        Workspace w;
        if (asNobody)
            for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images})
                QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        const QByteArray first = jpegBytes(9000, 1), second = jpegBytes(9000, 2);
        w.picture("live.jpg", first, 300);
        ::chmod((w.cam + "live.jpg").constData(), 0666);
        const auto steps = [&]() -> int {
            w.harvest(); // the folder is watched from here on
            if (readFile(w.images + "TmpImg01.jpg") != first)
                return 1;
            if (file == "older") {
                OpenWriter rsync(w.cam + "live.jpg", {}, 0);
                w.picture("other.jpg", second, 100);
                w.harvest();
                if (!entryNamesIn(w.cam).contains("live.jpg") ||
                    readFile(w.images + "TmpImg01.jpg") != second)
                    return 2;
                rsync.close();
                w.harvest();
                return entryNamesIn(w.cam + "Older/") == QSet<QByteArray>{"live.jpg"} ? 0 : 3;
            }
            OpenWriter ftp(w.cam + "new.jpg", second, w.clock.utc - 100);
            w.harvest();
            if (readFile(w.images + "TmpImg01.jpg") != first)
                return 4;
            ftp.close();
            w.harvest();
            return readFile(w.images + "TmpImg01.jpg") == second ? 0 : 5;
        };
        QCOMPARE(asNobody ? runAsNobody(steps) : steps(), 0);
    }

    // rsync --inplace rewrites a picture that a sweep would move (its time
    // kept old by -t) while updates run back to back as an ordinary user: no
    // upload fails while it has the picture open. What remains: rsync sets
    // the permissions of a file it created, by name, after its close and
    // after setting its old time; a sweep in that moment (microseconds, with
    // updates every few milliseconds) makes that last step fail. Counted,
    // not failed.
    void rsyncInPlaceWhileSweeping() {
        if (!runningAsRoot())
            QSKIP("needs root to drop to nobody");
        if (QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty())
            QSKIP("rsync is not installed");
        Workspace w;
        w.clock.followsSystem = true;
        const QByteArray flags = w.d + "flags/", src = w.d + "src/";
        for (const QByteArray& folder : {src, flags})
            QVERIFY(QDir().mkpath(QString::fromUtf8(folder)));
        for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images, flags})
            QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        const std::int64_t now = std::time(nullptr);
        writeFile(w.cam + "other.jpg", jpegBytes(9000, 9));
        setMtime(w.cam + "other.jpg", now - 60);
        std::atomic<int> failed{0}, afterClose{0}, runs{0};
        QByteArray errors;
        std::thread uploads([&] {
            while (!QFile::exists(QString::fromUtf8(flags + "ready")))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int i = 0; i < 150; ++i) {
                writeFile(src + "live.jpg", jpegBytes(20000, quint32(i)));
                setMtime(src + "live.jpg", now - 3600);
                const QByteArray command = "rsync -t -I --inplace " + src + "live.jpg " + w.cam +
                                           "live.jpg 2>" + flags + "error";
                if (std::system(command.constData()) != 0) {
                    const QByteArray error = readFile(flags + "error");
                    if (error.contains("failed to set permissions") && error.count("rsync: ") == 1)
                        ++afterClose;
                    else
                        errors += error, ++failed;
                }
                ++runs;
            }
            writeFile(flags + "stop", "");
        });
        const int loop = runAsNobody([&] {
            w.harvest();
            writeFile(flags + "ready", "");
            while (!QFile::exists(QString::fromUtf8(flags + "stop")))
                w.harvest();
            return 0;
        });
        if (!QFile::exists(QString::fromUtf8(flags + "stop")))
            writeFile(flags + "ready", ""); // the child died early: let the uploads end
        uploads.join();
        QCOMPARE(loop, 0);
        QCOMPARE(runs.load(), 150);
        QVERIFY2(failed.load() == 0, errors.constData());
        qInfo("rsync runs whose permissions step met a sweep: %d of 150", afterClose.load());
    }

    // A camera that renames each new picture over one name: when the name is
    // replaced between the listing and the copy, the page shows the bytes
    // copied with their own time, never the listed time of another picture.
    void renamedOverBetweenListingAndCopy_data() {
        QTest::addColumn<int>("newAgo");
        QTest::newRow("a newer picture renamed over") << 3;
        QTest::newRow("an older picture renamed over") << 500;
    }
    void renamedOverBetweenListingAndCopy() {
        QFETCH(int, newAgo);
        Workspace w;
        w.picture("snapshot.jpg", jpegBytes(9000, 1), 100);
        const QByteArray next = jpegBytes(9500, 2);
        writeFile(w.d + "upload.tmp", next);
        setMtime(w.d + "upload.tmp", w.clock.utc - newAgo);
        const std::int64_t nextTime = mtimeOf(w.d + "upload.tmp");
        bool renamed = false;
        w.harvest([&](const QByteArray& reached) {
            if (!renamed && reached.endsWith("snapshot.jpg")) {
                renamed = ::rename((w.d + "upload.tmp").constData(),
                                   (w.cam + "snapshot.jpg").constData()) == 0;
            }
        });
        QVERIFY(renamed);
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), next);
        QCOMPARE(w.state.stamps[0], tq::stampFromFileTime(nextTime, 0));
        QCOMPARE(w.state.lastWrites[0], std::optional<std::int64_t>(nextTime));
    }
};

QTEST_MAIN(TestUploaders)
#include "test_uploaders.moc"
