// What an uploader controls in the stream folders, and anyone who may create
// names in the web folder: links to the user's files, hidden names, names
// renamed over, uploads given up. None may publish or overwrite what they
// point at, and the caption always belongs to the bytes published.
#include "core/constants.h"
#include "core/update_context.h"
#include "engine/update.h"
#include "harvest/harvest.h"
#include "harvest/stamps.h"
#include "platform/arrival_watcher.h"
#include "platform/file_system.h"
#include "platform/posix/open_files_watch.h"
#include "platform/regional_settings.h"
#include "settings/load_settings.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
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
    QStringList warnings; // of the lines posted, those at warning level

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
        SteppingContext ctx(
            clock,
            [this](const QString& m) {
                posted << m;
                warnings << m;
            },
            [this](const QString& m) { posted << m; });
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
// server or rsync --inplace does (with `flags` such as O_TRUNC besides),
// writes `content` into it (nothing when empty) and holds it open until
// close().
class OpenWriter {
  public:
    OpenWriter(const QByteArray& path, const QByteArray& content, std::int64_t mtime,
               int flags = 0) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            qFatal("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | flags, 0666);
            if (!content.isEmpty() || (flags & O_TRUNC)) {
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

// Every file under `dir` with its bytes, links as their targets.
QMap<QByteArray, QByteArray> treeOf(const QByteArray& dir) {
    QMap<QByteArray, QByteArray> tree;
    QDirIterator it(QString::fromUtf8(dir),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        tree[path.mid(dir.size())] =
            S_ISREG(st.st_mode) ? readFile(path)
            : S_ISLNK(st.st_mode)
                ? "-> " + QFile::encodeName(QFile::symLinkTarget(QString::fromUtf8(path)))
                : QByteArray("folder");
    }
    return tree;
}

// Gives `path` and everything under it to `owner`.
bool chownTree(const QByteArray& path, uid_t owner) {
    if (::lchown(path.constData(), owner, gid_t(owner)) != 0)
        return false;
    QDirIterator it(QString::fromUtf8(path), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), owner, gid_t(owner)) != 0)
            return false;
    return true;
}

// One file the program replaces ("page", "scratch copy" or "settings
// file") in web/, beside the user's home/; cam.jpg is what a copy takes.
struct ReplacedFile {
    QTemporaryDir tmp;
    QByteArray d = QFile::encodeName(tmp.path()) + "/";
    QByteArray home = d + "home/", web = d + "web/", source = d + "cam.jpg";
    QByteArray picture = jpegBytes(5000, 3);
    QString kind;
    QByteArray target;

    explicit ReplacedFile(const QString& k) : kind(k) {
        QDir().mkpath(QString::fromUtf8(home));
        QDir().mkpath(QString::fromUtf8(web));
        ::chmod(d.constData(), 0755);
        writeFile(source, picture);
        ::chmod(source.constData(), 0644);
        setMtime(source, mtimeOf(source) - 3600);
        target = web + (kind == "page"           ? "index.htm"
                        : kind == "scratch copy" ? "TmpImg01.jpg"
                                                 : "QM57ini.txt");
    }
    // Replaces it as the program does.
    tq::Status replace() const {
        return kind == "page" ? fs::saveLines(target, {"<html>"})
               : kind == "scratch copy"
                   ? fs::copyFile(source, target, tq::utcFromSeconds(mtimeOf(source) + 3600))
                   : fs::saveLines(target, {"[Misc]"}, fs::Durability::AtomicAndFlushed);
    }
    // What it then holds.
    QByteArray written() const {
        return kind == "page"           ? QByteArray("<html>\r\n")
               : kind == "scratch copy" ? picture
                                        : QByteArray("[Misc]\r\n");
    }
};

// The program's user and the uploader, in the rows run as root (the user)
// and in those run as an ordinary user, with a third user as the uploader.
void addUserRows() {
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("as root") << false;
    QTest::newRow("as nobody") << true;
}
uid_t userOf(bool asNobody) {
    return asNobody ? kNobody : 0;
}
uid_t uploaderOf(bool asNobody) {
    return asNobody ? kOtherUploader : kUploader;
}
int runAsUser(bool asNobody, const std::function<int()>& action) {
    return asNobody ? runAsNobody(action) : action();
}

// A whole site for one update: the stream root streams/ with cam/ and its
// Older, the page in site/web/ with Images/, retention after 30 days; and
// the user's private tree home/, shaped alike, that no uploader may reach.
struct Site {
    QTemporaryDir tmp;
    QByteArray d = QFile::encodeName(tmp.path()) + "/";
    QByteArray home = d + "home/", cam = d + "streams/cam/", web = d + "site/web/";
    FakeClock clock;
    tq::Settings settings;
    tq::UpdateState state;
    tq::RegionalSettings regional;
    QStringList posted;

    uid_t user;

    explicit Site(uid_t owner) : user(owner) {
        clock.utc = utcSeconds(2024, 12, 13, 10, 15, 30);
        for (const QByteArray& base : {d, home}) {
            QDir().mkpath(QString::fromUtf8(base + "streams/cam/Older"));
            QDir().mkpath(QString::fromUtf8(base + "site/web/Images"));
        }
        const auto put = [&](const QByteArray& path, const QByteArray& bytes, std::int64_t ago) {
            writeFile(path, bytes);
            ::chmod(path.constData(), 0600);
            setMtime(path, clock.utc - ago);
        };
        put(home + "streams/cam/private.jpg", jpegBytes(9000, 1), 10);
        put(home + "streams/cam/old.jpg", jpegBytes(9000, 2), 3000);
        put(home + "streams/cam/Older/ancient.jpg", jpegBytes(9000, 3), 40 * 86400);
        put(home + "site/web/index.htm", "the user's own page", 100);
        put(home + "site/web/Images/TmpImg01.jpg", "the user's own picture", 100);
        put(cam + "new.jpg", jpegBytes(9000, 4), 100);
        ::chmod((cam + "new.jpg").constData(), 0644);
        chownTree(d, user);
        ::chmod(d.constData(), 0755);
        ::chmod((d + "streams").constData(), 01777); // cameras may make their own folders
        settings.values.dataRoot = d + "streams/";
        settings.values.streamFolders[0] = "cam/";
        settings.values.outputPath = web + "index.htm";
        settings.outputFolder = web;
        settings.streams = 1;
        settings.retention.daysToKeep = 30;
        state.currentFolder = d;
    }
    // A picture of the user's in the stream, `ago` seconds before the clock.
    void picture(const QByteArray& name, std::int64_t ago) {
        writeFile(cam + name, jpegBytes(9000, 9));
        ::chmod((cam + name).constData(), 0644);
        setMtime(cam + name, clock.utc - ago);
        (void)!::lchown((cam + name).constData(), user, gid_t(user));
    }
    // One whole update as the program runs it: streams, page, retention.
    void update() {
        tq::UpdateContext ctx(clock, [this](const QString& m) { posted << m; });
        tq::UpdateResult r = tq::runUpdate(settings, state, regional, ctx);
        if (r.error)
            posted << *r.error;
        state = r.state;
    }
};

// A process of root's (the uploader here) that opens `path` for writing
// before anything else happens, writes `first` dated `firstTime`; at the
// first step() it writes `rest` and dates the file `restTime`, at the second
// it closes the file. step() may be called from a child process too.
class StagedWriter {
  public:
    StagedWriter(const QByteArray& path, const QByteArray& first, std::int64_t firstTime,
                 const QByteArray& rest, std::int64_t restTime) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            qFatal("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto writeDated = [fd](const QByteArray& bytes, std::int64_t t) {
                (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
                const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(t), 0}};
                ::futimens(fd, times);
            };
            char c;
            writeDated(first, firstTime);
            (void)!::write(ready[1], "r", 1);
            (void)!::read(go[0], &c, 1);
            writeDated(rest, restTime);
            (void)!::write(ready[1], "w", 1);
            (void)!::read(go[0], &c, 1);
            ::close(fd);
            (void)!::write(ready[1], "c", 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_ready = ready[0];
        m_go = go[1];
        char c;
        (void)!::read(m_ready, &c, 1);
    }
    ~StagedWriter() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_ready);
        ::close(m_go);
    }
    bool step() {
        char c;
        return ::write(m_go, "g", 1) == 1 && ::read(m_ready, &c, 1) == 1;
    }

  private:
    pid_t m_pid{0};
    int m_ready{-1}, m_go{-1};
};

// Names are looked at through this hook while it lives.
class AskedHook {
  public:
    explicit AskedHook(tq::fs::posix::AskedHook hook) {
        tq::fs::posix::setAskedHookForTests(std::move(hook));
    }
    ~AskedHook() { tq::fs::posix::setAskedHookForTests({}); }
    AskedHook(const AskedHook&) = delete;
    AskedHook& operator=(const AskedHook&) = delete;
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
        const ReplacedFile f(kind);
        const QByteArray &home = f.home, &web = f.web, &target = f.target;
        const uid_t user = userOf(asNobody);
        ::chmod(web.constData(), 01777); // anyone may create names, as in a shared web folder
        QVERIFY(::chown(home.constData(), user, gid_t(user)) == 0);
        const QByteArray keys = home + "authorized_keys";
        const QByteArray before = "the user's own content\n";
        if (!dangling) {
            writeFile(keys, before);
            ::chmod(keys.constData(), 0600);
            QVERIFY(::chown(keys.constData(), user, gid_t(user)) == 0);
        }
        QVERIFY(plantLink(keys, target, uploaderOf(asNobody)));

        const auto attempt = [&]() -> int {
            const tq::Status done = f.replace();
            if (done)
                return 1;
            if (done.failure().why != tq::Why::ForeignLink ||
                done.failure().reason != QStringLiteral("a link made by another user"))
                return 2;
            if (kind != "scratch copy" &&
                !done.failure().message.contains(QString::fromUtf8(target)))
                return 3;
            return fs::checkWritable(target).ok() ? 4 : 0;
        };
        QCOMPARE(runAsUser(asNobody, attempt), 0);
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

    // A picture written within the last minute is opened before its move,
    // to ask whether a writer is still at work (a lease, a lock), unless the
    // watch on open files heard its last write: then the watch alone tells,
    // and one quiet since moves unopened, as a settled one does. One its
    // writer still holds stays.
    void recentPictureOpenedOnlyWhereTheWatchMissedItsWrite_data() {
        QTest::addColumn<bool>("writtenWhileWatched");
        QTest::addColumn<bool>("held");
        QTest::newRow("written while the folder was watched") << true << false;
        QTest::newRow("written before the watch began") << false << false;
        QTest::newRow("written while watched, still held by its writer") << true << true;
    }
    void recentPictureOpenedOnlyWhereTheWatchMissedItsWrite() {
        QFETCH(bool, writtenWhileWatched);
        QFETCH(bool, held);
        Workspace w;
        const std::int64_t began = std::time(nullptr);
        // Stamped when written, before the watch began or after (its own
        // seconds, with one to spare), and quiet when the update comes.
        const std::int64_t stamped = writtenWhileWatched ? began + 2 : began - 3;
        const auto lay = [&] {
            w.picture("older.jpg", jpegBytes(9000, 1), 0);
            setMtime(w.cam + "older.jpg", stamped);
            w.picture("newer.jpg", jpegBytes(9000, 2), 0);
            setMtime(w.cam + "newer.jpg", stamped + 1);
        };
        if (!writtenWhileWatched)
            lay();
        w.clock.utc = began;
        w.harvest(); // the folder watched from now on
        if (writtenWhileWatched)
            lay();
        std::unique_ptr<OpenWriter> writer;
        if (held)
            writer = std::make_unique<OpenWriter>(w.cam + "older.jpg", QByteArray(), 0);
        w.clock.utc = began + 6; // the pictures' change times quiet too
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(opens >= 0 && ::inotify_add_watch(opens, w.cam.constData(), IN_OPEN) >= 0);
        w.harvest();
        int olderOpened = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(opens, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                olderOpened += e->len > 0 && QByteArray(e->name) == "older.jpg";
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(opens);
        QCOMPARE(entryNamesIn(w.cam + "Older/").contains("older.jpg"), !held);
        QCOMPARE(olderOpened > 0, !writtenWhileWatched);
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), jpegBytes(9000, 2));
    }

    // An upload still under way at an update is a notice, not a warning: the
    // next look publishes it. So is a picture its uploader makes readable
    // only after its close (rsync's 0600 moment); one left unreadable once
    // it stopped changing needs the user, and is a warning. Each is said
    // once. As an ordinary user, whose file mode 000 keeps it from reading.
    void linesOfUploadsUnderWay_data() {
        QTest::addColumn<QString>("upload");
        QTest::addColumn<QString>("line"); // after "Stream 1: <cam>"
        QTest::addColumn<bool>("warning");
        QTest::newRow("a JPEG cut short, written a second ago")
            << "cut"
            << "new.jpg is not published (still being written)" << false;
        QTest::newRow("held open by its writer")
            << "open"
            << "new.jpg is not published (still being written)" << false;
        QTest::newRow("unreadable, changed just now")
            << "unreadable"
            << "new.jpg is left out (cannot be read)" << false;
        QTest::newRow("unreadable, changed an hour ago")
            << "unreadable an hour"
            << "new.jpg is left out (cannot be read)" << true;
    }
    void linesOfUploadsUnderWay() {
        QFETCH(QString, upload);
        QFETCH(QString, line);
        QFETCH(bool, warning);
        const bool asNobody = runningAsRoot();
        if (upload.startsWith("unreadable") && !asNobody)
            QSKIP("needs root to run as an ordinary user, who cannot read a file of mode 000");
        Workspace w;
        w.clock.followsSystem = true; // change times are the system's
        if (asNobody)
            for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images, w.d + "web/"})
                QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        const QByteArray shown = jpegBytes(9000, 1), sent = jpegBytes(20000, 2);
        const QByteArray fresh = w.cam + "new.jpg";
        const std::int64_t now = std::time(nullptr);
        w.picture("shown.jpg", shown, 0);
        setMtime(w.cam + "shown.jpg", now - 600);
        const auto steps = [&]() -> int {
            w.harvest();
            if (readFile(w.images + "TmpImg01.jpg") != shown)
                return 1;
            std::unique_ptr<OpenWriter> writer;
            if (upload == "cut") {
                writeFile(fresh, sent.left(7000));
            } else if (upload == "open") {
                writer = std::make_unique<OpenWriter>(fresh, sent, now - 1);
            } else {
                writeFile(fresh, sent);
                if (::chmod(fresh.constData(), 0) != 0)
                    return 2;
                if (upload == "unreadable an hour") {
                    w.clock.followsSystem = false;
                    w.clock.utc = now + 3600;
                }
            }
            w.harvest();
            w.harvest(); // said once
            const QString said =
                QStringLiteral("Stream 1: %1%2").arg(QString::fromUtf8(w.cam), line);
            if (w.posted.size() != 1 || !w.posted[0].startsWith(said))
                return 3;
            if (w.warnings.size() != (warning ? 1 : 0))
                return 4;
            if (readFile(w.images + "TmpImg01.jpg") != shown)
                return 5;
            if (warning)
                return 0;
            // Done, or made readable: out at the next look, nothing more said.
            if (upload == "cut")
                writeFile(fresh, sent);
            writer.reset();
            if (upload == "unreadable" && ::chmod(fresh.constData(), 0644) != 0)
                return 6;
            w.harvest();
            if (readFile(w.images + "TmpImg01.jpg") != sent)
                return 7;
            return w.posted.size() == 1 && w.warnings.isEmpty() ? 0 : 8;
        };
        QCOMPARE(runAsUser(asNobody, steps), 0);
    }

    // A camera sending its one picture again under the same name: from the
    // moment the name is emptied until the picture is whole, the stream
    // keeps the picture and date it showed, and says why once; an empty file
    // is never published, also when its writer lets go of it for a while.
    void pictureSentAgainUnderItsName_data() {
        QTest::addColumn<int>("writtenSoFar");
        QTest::addColumn<bool>("held");
        QTest::newRow("emptied, nothing written yet") << 0 << true;
        QTest::newRow("emptied, let go of for 5 s") << 0 << false;
        QTest::newRow("half written") << 10000 << true;
    }
    void pictureSentAgainUnderItsName() {
        QFETCH(int, writtenSoFar);
        QFETCH(bool, held);
        Workspace w;
        const QByteArray first = jpegBytes(20000, 1), second = jpegBytes(20000, 2);
        w.picture("cam.jpg", first, 300);
        w.harvest();
        const TDateTime shown = w.stampOf(w.cam + "cam.jpg");
        QCOMPARE(w.state.stamps[0], shown);
        {
            OpenWriter writer(w.cam + "cam.jpg", second.left(writtenSoFar), w.clock.utc - 5,
                              O_TRUNC);
            if (!held)
                writer.close();
            w.harvest();
            w.harvest(); // said once
            QCOMPARE(readFile(w.images + "TmpImg01.jpg"), first);
            QCOMPARE(w.state.stamps[0], shown);
        }
        QCOMPARE(w.posted.size(), 1);
        QVERIFY2(w.posted[0].endsWith(QStringLiteral("cam.jpg is not published (still being "
                                                     "written); the page keeps the picture it "
                                                     "showed")),
                 qPrintable(w.posted[0]));
        w.picture("cam.jpg", second, 1);
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), second);
        QCOMPARE(w.state.stamps[0], w.stampOf(w.cam + "cam.jpg"));
        QCOMPARE(w.posted.size(), 1);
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
    // upload fails while it has the picture open, nor when it sets the
    // permissions of a file it created, by name, after its close and after
    // setting its old time (the picture changed too lately to be swept).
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
        QCOMPARE(afterClose.load(), 0); // the permissions step met a sweep
    }

    // An uploader that makes its picture readable only after its close, as
    // rsync --inplace does: created 0600, written, closed, dated (-t, here
    // an hour old or now), then its mode set by name. The change of mode is
    // an arrival, and the update it brings publishes a picture made
    // readable; one left out as unreadable is looked at again soon besides.
    // A picture changed that lately is not swept from under the uploader's
    // last steps.
    void madeReadableAfterItsClose_data() {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<bool>("oldTime");
        QTest::addColumn<bool>("realRsync");
        for (const bool asNobody : {false, true})
            for (const bool oldTime : {false, true})
                for (const bool real : {false, true})
                    QTest::addRow("%s, %s, %s", asNobody ? "as nobody" : "as root",
                                  oldTime ? "dated an hour ago" : "dated now",
                                  real ? "rsync -t --inplace" : "its steps")
                        << asNobody << oldTime << real;
    }
    void madeReadableAfterItsClose() {
        QFETCH(bool, asNobody);
        QFETCH(bool, oldTime);
        QFETCH(bool, realRsync);
        if (!runningAsRoot())
            QSKIP("needs root to act as the uploader and as nobody");
        if (realRsync && (QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty() ||
                          QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()))
            QSKIP("rsync or setpriv is not installed");
        Workspace w;
        w.clock.followsSystem = true; // the uploader's files carry real times
        const uid_t user = userOf(asNobody), uploader = uploaderOf(asNobody);
        for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images, w.d + "web/"})
            QVERIFY(::chown(folder.constData(), user, gid_t(user)) == 0);
        QVERIFY(::chmod(w.cam.constData(), 0777) == 0); // the uploader's too
        const std::int64_t now = std::time(nullptr);
        const std::int64_t dated = oldTime ? now - 3600 : now;
        const QByteArray shown = jpegBytes(9000, 1), sent = jpegBytes(9000, 2);
        writeFile(w.cam + "newer.jpg", shown);
        setMtime(w.cam + "newer.jpg", now - 600);

        auto made = tq::makeArrivalWatcher(kPictureFilter);
        QVERIFY(made.ok());
        const std::unique_ptr<tq::ArrivalWatcher> watcher = std::move(made).value();
        QSignalSpy spy(watcher.get(), &tq::ArrivalWatcher::arrived);
        QVERIFY(watcher->setFolders({w.cam}).ok());
        // Waits for an arrival of live.jpg, then forgets what came.
        const auto arrives = [&] {
            const bool came = QTest::qWaitFor(
                [&] {
                    for (const QList<QVariant>& args : spy)
                        if (args[1].toByteArray() == "live.jpg")
                            return true;
                    return false;
                },
                20000);
            spy.clear();
            return came;
        };
        enum Seen { Published = 1, LeftOut = 2, LookAgain = 4, Swept = 8 };
        // One update's harvest as the program's user, from a fresh state.
        const auto update = [&] {
            return runAsUser(asNobody, [&] {
                w.state = {};
                w.posted.clear();
                w.harvest();
                int seen = 0;
                if (readFile(w.images + "TmpImg01.jpg") == sent)
                    seen |= Published;
                if (w.posted.join('\n').contains("live.jpg is left out (cannot be read)"))
                    seen |= LeftOut;
                if (w.state.lookAgainAt)
                    seen |= LookAgain;
                if (tq::fs::fileExists(w.cam + "Older/live.jpg"))
                    seen |= Swept;
                return seen;
            });
        };

        const QByteArray live = w.cam + "live.jpg";
        if (realRsync) {
            const QByteArray src = w.d + "src/";
            QVERIFY(QDir().mkpath(QString::fromUtf8(src)));
            writeFile(src + "live.jpg", sent);
            ::chmod((src + "live.jpg").constData(), 0644);
            setMtime(src + "live.jpg", dated);
            QProcess rsync;
            rsync.start(QStringLiteral("setpriv"),
                        {"--reuid=" + QString::number(uploader),
                         "--regid=" + QString::number(uploader), "--clear-groups", "rsync", "-t",
                         "-I", "--inplace", QString::fromUtf8(src + "live.jpg"),
                         QString::fromUtf8(live)});
            QVERIFY(rsync.waitForFinished(60000));
            QCOMPARE(rsync.exitCode(), 0);
            QVERIFY(arrives());
        } else {
            // Created as the uploader, 0600, written and closed.
            ::setfsgid(uploader);
            ::setfsuid(uploader);
            const int fd = ::open(live.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ::setfsuid(0);
            ::setfsgid(0);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, sent.constData(), size_t(sent.size())), ssize_t(sent.size()));
            QCOMPARE(::close(fd), 0);
            QVERIFY(arrives());
            const int first = update();
            // Readable to root at once; to nobody not yet, and looked at soon.
            QCOMPARE(first, asNobody ? LeftOut | LookAgain : Published);
            setMtime(live, dated);
            QVERIFY(arrives());
            // Dated an hour ago, it is older than newer.jpg: a sweep would
            // take it now, before its mode is set.
            QCOMPARE(update() & Swept, 0);
            QCOMPARE(::chmod(live.constData(), 0644), 0);
            QVERIFY(arrives());
        }
        const int last = update();
        if (oldTime) {
            QCOMPARE(last & Published, 0);
            QVERIFY(readFile(w.images + "TmpImg01.jpg") == shown);
            // Swept once it stayed unchanged for the quiet time.
            QTRY_VERIFY_WITH_TIMEOUT(update() & Swept, 20000);
        } else {
            QCOMPARE(last & (Published | LeftOut), int(Published));
        }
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
        QCOMPARE(w.state.lastWrites[0], std::optional(tq::utcFromSeconds(nextTime)));
    }

    // A folder on the way to a stream, the page or the scratch copies,
    // swapped for another user's link to the same place in the user's own
    // tree: nothing there is published, moved, deleted (retention is on)
    // or overwritten, and the refusal is said. As root and as an ordinary
    // user, with another user as the uploader.
    void linkAnywhereOnAPath_data() {
        QTest::addColumn<QByteArray>("component");
        QTest::addColumn<bool>("asNobody");
        for (const bool asNobody : {false, true})
            for (const char* component :
                 {"streams", "streams/cam", "site", "site/web", "site/web/Images"})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1%2").arg(component, asNobody ? ", as nobody" : ", as root")))
                    << QByteArray(component) << asNobody;
    }
    void linkAnywhereOnAPath() {
        QFETCH(QByteArray, component);
        QFETCH(bool, asNobody);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        const uid_t user = userOf(asNobody);
        const uid_t uploader = uploaderOf(asNobody);
        Site s(user);
        const auto homeBefore = treeOf(s.home);
        QVERIFY(QDir(QString::fromUtf8(s.d + component)).removeRecursively());
        QVERIFY(plantLink(s.home + component, s.d + component, uploader));

        const auto run = [&]() -> int {
            s.update();
            s.update();
            const bool streamRefused = component.startsWith("streams");
            const QString refusal =
                streamRefused ? QStringLiteral("Stream 1: %1 is left out (a link made by another "
                                               "user); nothing in it is read, moved or deleted")
                                    .arg(QString::fromUtf8(s.d + "streams/cam/"))
                              : QStringLiteral("a link made by another user");
            if (streamRefused && s.posted.count(refusal) != 1)
                return 1;
            if (!streamRefused && s.posted.filter(refusal).isEmpty())
                return 2;
            return 0;
        };
        QCOMPARE(runAsUser(asNobody, run), 0);
        QCOMPARE(treeOf(s.home), homeBefore);
    }

    // The stream folder itself swapped for another user's link to the
    // user's archive, with retention on: the archive's old pictures stay.
    // The Older inside is not reached by its own path either.
    void streamFolderSwappedKeepsTheUsersArchive_data() { addUserRows(); }
    void streamFolderSwappedKeepsTheUsersArchive() {
        QFETCH(bool, asNobody);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        const uid_t user = userOf(asNobody);
        Site s(user);
        const QByteArray archive = s.home + "archive/cam/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(s.home + "archive")));
        QVERIFY(QDir().rename(QString::fromUtf8(s.home + "streams/cam"),
                              QString::fromUtf8(archive.chopped(1))));
        chownTree(s.home, user);
        const auto before = treeOf(archive);
        QVERIFY(before.contains("Older/ancient.jpg"));
        QVERIFY(QDir(QString::fromUtf8(s.cam)).removeRecursively());
        QVERIFY(plantLink(archive, s.cam.chopped(1), uploaderOf(asNobody)));
        const auto run = [&] {
            s.update();
            s.update();
            return 0;
        };
        QCOMPARE(runAsUser(asNobody, run), 0);
        QCOMPARE(treeOf(archive), before);
        QVERIFY(!QFile::exists(QString::fromUtf8(s.web + "Images/TmpImg01.jpg")));
    }

    // The page and a scratch copy hard-linked by an uploader to the user's
    // own files (possible where fs.protected_hardlinks is 0, or for anyone
    // who can write the web folder's files): those files keep their bytes;
    // the page and the copy are new files under their names.
    void hardLinksWhereFilesAreReplaced_data() { addUserRows(); }
    void hardLinksWhereFilesAreReplaced() {
        QFETCH(bool, asNobody);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        const uid_t user = userOf(asNobody);
        const uid_t uploader = uploaderOf(asNobody);
        Site s(user);
        const QByteArray keys = s.home + "authorized_keys", profile = s.home + "profile";
        writeFile(keys, "ssh-ed25519 the user's key\n");
        writeFile(profile, "export PATH=/usr/bin\n");
        for (const QByteArray& f : {keys, profile})
            QVERIFY(::chown(f.constData(), user, gid_t(user)) == 0);
        // Nothing of their modes may pass to the page and the copy.
        ::chmod(keys.constData(), 0600);
        ::chmod(profile.constData(), 06755);
        ::chmod(s.web.constData(), 01777);
        ::chmod((s.web + "Images").constData(), 01777);
        const QByteArray scratch = s.web + "Images/TmpImg01.jpg", page = s.web + "index.htm";
        // The uploader makes the links, as the system allows where
        // protected_hardlinks is 0; where the test may not change that
        // setting, root makes the same links.
        const QByteArray setting = "/proc/sys/fs/protected_hardlinks";
        const QByteArray was = readFile(setting).trimmed();
        QFile knob(QString::fromUtf8(setting));
        const bool mayChange = knob.open(QIODevice::WriteOnly) && knob.write("0\n") == 2;
        knob.close();
        if (mayChange) {
            const auto link = [&]() {
                if (::setresuid(uploader, uploader, uploader) != 0)
                    return 3;
                return ::link(keys.constData(), scratch.constData()) == 0 &&
                               ::link(profile.constData(), page.constData()) == 0
                           ? 0
                           : 4;
            };
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(link());
            int status = 0;
            ::waitpid(pid, &status, 0);
            QFile restore(QString::fromUtf8(setting));
            QVERIFY(restore.open(QIODevice::WriteOnly) && restore.write(was + "\n") > 0);
            QCOMPARE(WEXITSTATUS(status), 0);
        } else {
            qInfo("fs.protected_hardlinks cannot be changed here: root makes the links");
            QVERIFY(::link(keys.constData(), scratch.constData()) == 0);
            QVERIFY(::link(profile.constData(), page.constData()) == 0);
        }
        const auto run = [&] {
            const ScopedUmask mask(022);
            s.update();
            return 0;
        };
        QCOMPARE(runAsUser(asNobody, run), 0);
        QCOMPARE(readFile(keys), QByteArray("ssh-ed25519 the user's key\n"));
        QCOMPARE(readFile(profile), QByteArray("export PATH=/usr/bin\n"));
        QCOMPARE(readFile(scratch), readFile(s.cam + "new.jpg"));
        QVERIFY(readFile(page).contains("TmpImg01.jpg"));
        for (const QByteArray& f : {scratch, page}) {
            struct stat st {};
            QCOMPARE(::stat(f.constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0644));
            QCOMPARE(st.st_uid, user);
        }
    }

    // A hard link in a stream folder to one of the user's own files is
    // published only where no one else could have made it: in a folder
    // others can write it is left out, named once; the user's own folder,
    // or a link to the uploader's own picture, is published as any picture.
    void hardLinkInStreamFolder_data() {
        QTest::addColumn<bool>("othersWrite");
        QTest::addColumn<bool>("toUploadersFile");
        QTest::addColumn<bool>("published");
        QTest::newRow("to the user's file, folder others write") << true << false << false;
        QTest::newRow("to the user's file, the user's own folder") << false << false << true;
        QTest::newRow("to the uploader's file, folder others write") << true << true << true;
    }
    void hardLinkInStreamFolder() {
        QFETCH(bool, othersWrite);
        QFETCH(bool, toUploadersFile);
        QFETCH(bool, published);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        for (const bool asNobody : {false, true}) {
            const uid_t user = userOf(asNobody);
            Site s(user);
            ::chmod(s.cam.constData(), othersWrite ? 0777 : 0755);
            const QByteArray target = s.home + "streams/cam/private.jpg";
            if (toUploadersFile) {
                QVERIFY(::chown(target.constData(), uploaderOf(asNobody), gid_t(kUploader)) == 0);
                ::chmod(target.constData(), 0644); // shared with the program's user
            }
            QVERIFY(::link(target.constData(), (s.cam + "zz.jpg").constData()) == 0);
            const auto run = [&] {
                s.update();
                s.update();
                const QString leftOut =
                    QStringLiteral("Stream 1: %1zz.jpg is left out (a hard link to a file of "
                                   "yours, in a folder others can write); it stays where it is")
                        .arg(QString::fromUtf8(s.cam));
                return s.posted.count(leftOut) == (published ? 0 : 1) ? 0 : 1;
            };
            QCOMPARE(runAsUser(asNobody, run), 0);
            QCOMPARE(readFile(s.web + "Images/TmpImg01.jpg"),
                     readFile(published ? target : s.cam + "new.jpg"));
        }
    }

    // The first update after a start that meets an upload under way shows
    // the newest whole picture with its own time, not an empty date; and
    // so does a later one when a whole picture came before the upload, also
    // one written in the same second as the picture shown.
    void uploadUnderWayShowsTheNewestWholePicture_data() {
        QTest::addColumn<bool>("afterStart");
        QTest::addColumn<bool>("sameSecond");
        QTest::newRow("first update after a start") << true << false;
        QTest::newRow("a whole picture, then an upload, between updates") << false << false;
        QTest::newRow("a whole picture in the second of the one shown, then an upload")
            << false << true;
    }
    void uploadUnderWayShowsTheNewestWholePicture() {
        QFETCH(bool, afterStart);
        QFETCH(bool, sameSecond);
        Workspace w;
        if (!afterStart) {
            w.picture("first.jpg", jpegBytes(20000, 5), sameSecond ? 300 : 900);
            if (sameSecond)
                setMtimeNs(w.cam + "first.jpg", w.clock.utc - 300, 100'000'000);
            w.harvest();
            QCOMPARE(readFile(w.images + "TmpImg01.jpg"), readFile(w.cam + "first.jpg"));
        }
        const QByteArray whole = jpegBytes(20000, 1);
        w.picture("whole.jpg", whole, 300);
        if (sameSecond)
            setMtimeNs(w.cam + "whole.jpg", w.clock.utc - 300, 600'000'000);
        w.picture("cut.jpg", jpegBytes(20000, 2).left(7000), 1); // still being written
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        QCOMPARE(w.state.stamps[0], w.stampOf(w.cam + "whole.jpg"));
        QVERIFY(entryNamesIn(w.cam).contains("whole.jpg"));
        QVERIFY(entryNamesIn(w.cam).contains("cut.jpg"));
        QVERIFY(!entryNamesIn(w.cam).contains("first.jpg")); // written before it: swept
        w.harvest(); // nothing changes while the upload goes on
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), whole);
        QCOMPARE(w.state.stamps[0], w.stampOf(w.cam + "whole.jpg"));
    }

    // Every link of a chain must pass, whoever made the first: a chain is
    // followed only when each link's owner is root or owns what the chain
    // finally names. As root the user is root; as nobody root is a third.
    void linkChainInStreamFolder_data() {
        QTest::addColumn<QString>("owners"); // of the links, first first: user, Uploader, root
        QTest::addColumn<bool>("toUploadersPicture"); // else to the user's private picture
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<bool>("followed");
        for (const bool asNobody : {false, true}) {
            const QString who = asNobody ? ", as nobody" : ", as root";
            const auto row = [&](const QString& name) { return (name + who).toUtf8(); };
            QTest::newRow(row("the user's link through an uploader's link to the user's file"))
                << "uU" << false << asNobody << false;
            QTest::newRow(row("root's link through an uploader's link to the user's file"))
                << "rU" << false << asNobody << false;
            QTest::newRow(row("the user's link through the user's link to the user's file"))
                << "uu" << false << asNobody << true;
            QTest::newRow(row("root's link to the uploader's picture"))
                << "r" << true << asNobody << true;
            QTest::newRow(row("root's link through the uploader's link to the uploader's picture"))
                << "rU" << true << asNobody << true;
        }
    }
    void linkChainInStreamFolder() {
        QFETCH(QString, owners);
        QFETCH(bool, toUploadersPicture);
        QFETCH(bool, asNobody);
        QFETCH(bool, followed);
        if (!runningAsRoot())
            QSKIP("needs root to give files to other users");
        Workspace w;
        const uid_t user = asNobody ? kNobody : 0;
        const uid_t uploader = asNobody ? kOtherUploader : kUploader;
        if (asNobody)
            for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images})
                QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        const QByteArray home = w.d + "home/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(home)));
        const QByteArray target = home + (toUploadersPicture ? "theirs.jpg" : "private.jpg");
        const QByteArray linked = jpegBytes(9000, 7);
        writeFile(target, linked);
        const uid_t targetOwner = toUploadersPicture ? uploader : user;
        QVERIFY(::chown(target.constData(), targetOwner, targetOwner) == 0);
        ::chmod(target.constData(), toUploadersPicture ? 0644 : 0600);
        setMtime(target, w.clock.utc - 10);
        const QByteArray real = jpegBytes(12000, 1);
        w.picture("real.jpg", real, 100);
        // cam/zz.jpg -> hop1 -> ... -> target
        QByteArray next = target;
        for (qsizetype i = owners.size() - 1; i >= 0; --i) {
            const QByteArray link = i == 0 ? w.cam + "zz.jpg" : w.d + "hop" + QByteArray::number(i);
            const uid_t owner = owners[i] == u'u' ? user : owners[i] == u'U' ? uploader : 0;
            QVERIFY(plantLink(next, link, owner));
            next = link;
        }
        const QString leftOut = QStringLiteral("Stream 1: %1zz.jpg is left out (a link made by "
                                               "another user); it stays where it is")
                                    .arg(QString::fromUtf8(w.cam));
        const auto steps = [&]() -> int {
            w.harvest();
            w.harvest(); // named once
            if (!isLink(w.cam + "zz.jpg"))
                return 1;
            if (followed)
                return readFile(w.images + "TmpImg01.jpg") != linked                    ? 2
                       : entryNamesIn(w.cam + "Older/") != QSet<QByteArray>{"real.jpg"} ? 3
                       : !w.posted.isEmpty()                                            ? 4
                                                                                        : 0;
            return readFile(w.images + "TmpImg01.jpg") != real ? 5
                   : !entryNamesIn(w.cam + "Older/").isEmpty() ? 6
                   : w.posted != QStringList{leftOut}          ? 7
                                                               : 0;
        };
        QCOMPARE(asNobody ? runAsNobody(steps) : steps(), 0);
        QCOMPARE(readFile(target), linked);
    }

    // Where the page, a scratch copy or the settings file is to be made
    // through a link to a file that does not exist yet, a link of the
    // program's user (or of root) is followed: the file is made where the
    // link names and the link stays.
    void ownLinkToAMissingFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<bool>("rootsLink"); // else the program's user's
        for (const QString kind : {"page", "scratch copy", "settings file"}) {
            QTest::newRow((kind + ", the user's link, as root").toUtf8()) << kind << false << false;
            QTest::newRow((kind + ", the user's link, as nobody").toUtf8())
                << kind << true << false;
            QTest::newRow((kind + ", root's link, as nobody").toUtf8()) << kind << true << true;
        }
    }
    void ownLinkToAMissingFile() {
        QFETCH(QString, kind);
        QFETCH(bool, asNobody);
        QFETCH(bool, rootsLink);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        const ReplacedFile f(kind);
        const QByteArray &home = f.home, &web = f.web, &target = f.target;
        const uid_t user = userOf(asNobody);
        for (const QByteArray& folder : {home, web})
            QVERIFY(::chown(folder.constData(), user, gid_t(user)) == 0);
        const QByteArray made = home + "made";
        QVERIFY(plantLink(made, target, rootsLink ? 0 : user));
        const auto attempt = [&]() -> int {
            const tq::Status done = f.replace();
            return done ? 0 : done.failure().why == tq::Why::ForeignLink ? 1 : 2;
        };
        QCOMPARE(runAsUser(asNobody, attempt), 0);
        QVERIFY(isLink(target));
        QCOMPARE(readFile(made), f.written());
        QCOMPARE(ownerOf(made), user);
        QCOMPARE(entryNamesIn(home), QSet<QByteArray>{"made"});
        for (const QByteArray& name : entryNamesIn(web))
            QVERIFY2(!name.contains(".tq-"), name.constData());
    }

    // A writer that opened the newest picture before the program began to
    // watch its folder, and wrote nothing since: the watch knows nothing of
    // it, yet the lease probe (root, or the file's owner) tells, and the
    // picture waits for the writer's close.
    void writerOpenBeforeTheWatchIsSeen() {
        Workspace w;
        const QByteArray first = jpegBytes(9000, 1), second = jpegBytes(9000, 2);
        w.picture("prev.jpg", first, 300);
        OpenWriter ftp(w.cam + "new.jpg", second, w.clock.utc - 100);
        w.harvest(); // the folder is watched from here on
        QVERIFY(readFile(w.images + "TmpImg01.jpg") != second);
        QVERIFY(entryNamesIn(w.cam).contains("new.jpg"));
        ftp.close();
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), second);
    }

    // An upload opened before the program began to watch the folder, and
    // written on after: as an ordinary user on another user's file (no lease
    // to ask) only the watch's "written since" tells. A reader's open and
    // close meanwhile (a web server, the program's own look) does not end
    // it; only the writer's close does.
    void writtenSinceTheWatchUntilTheWritersClose() {
        if (!runningAsRoot())
            QSKIP("needs root to drop to nobody");
        Workspace w;
        for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images})
            QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        const QByteArray upload = jpegBytes(30000, 2);
        w.picture("prev.jpg", jpegBytes(9000, 1), 300);
        StagedWriter ftp(w.cam + "new.jpg", upload.left(10000), w.clock.utc - 1, upload.mid(10000),
                         w.clock.utc - 100);
        const int result = runAsNobody([&]() -> int {
            w.harvest(); // watched from here on; the upload is cut short yet
            if (readFile(w.images + "TmpImg01.jpg") == upload)
                return 1;
            if (!ftp.step()) // the rest, dated as if long done
                return 2;
            if (readFile(w.cam + "new.jpg") != upload) // a reader opens and closes it
                return 3;
            w.harvest();
            if (readFile(w.images + "TmpImg01.jpg") == upload)
                return 4;
            if (!ftp.step()) // the writer closes
                return 5;
            w.harvest();
            return readFile(w.images + "TmpImg01.jpg") == upload ? 0 : 6;
        });
        QCOMPARE(result, 0);
    }

    // A burst of events in a stream folder (a busy camera, a sweep of
    // thousands of pictures) is read as it comes, so the watch keeps what it
    // knew of a writer holding an older picture open, which an ordinary user
    // has no other way to tell: the sweep leaves that picture.
    void openWriterKnownThroughABurstOfEvents() {
        if (!runningAsRoot())
            QSKIP("needs root to drop to nobody");
        bool ok = false;
        const int limit = readFile("/proc/sys/fs/inotify/max_queued_events").trimmed().toInt(&ok);
        if (!ok || limit > 1 << 18)
            QSKIP("the inotify queue limit is unknown or too large to fill quickly");
        Workspace w;
        for (const QByteArray& folder : {w.cam, w.cam + "Older", w.images})
            QVERIFY(::chown(folder.constData(), kNobody, kNobody) == 0);
        w.picture("live.jpg", jpegBytes(9000, 1), 300);
        ::chmod((w.cam + "live.jpg").constData(), 0666);
        const QByteArray busy = w.cam + "busy.txt";
        const int result = runAsNobody([&]() -> int {
            w.harvest(); // watched from here on
            OpenWriter rsync(w.cam + "live.jpg", {}, 0);
            w.picture("other.jpg", jpegBytes(9000, 2), 100);
            writeFile(busy, "b");
            // Twice the queue's length of events, at a pace (about 50 a
            // millisecond) that a reader taking them every few milliseconds
            // follows with a wide margin.
            for (int i = 0; i < limit; ++i) {
                const int fd = ::open(busy.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    return 1;
                ::close(fd);
                if (i % 50 == 49)
                    ::usleep(2000);
            }
            w.harvest();
            if (!entryNamesIn(w.cam).contains("live.jpg"))
                return 2;
            rsync.close();
            w.harvest();
            return entryNamesIn(w.cam + "Older/") == QSet<QByteArray>{"live.jpg"} ? 0 : 3;
        });
        QCOMPARE(result, 0);
    }

    // A name renamed over after the program opened it, while its bytes were
    // copied: the page shows those bytes with their own time, never the time
    // of the file the name holds by the end.
    void renamedOverWhileCopied_data() {
        QTest::addColumn<int>("newAgo");
        QTest::newRow("a newer picture renamed over") << 3;
        QTest::newRow("an older picture renamed over") << 500;
    }
    void renamedOverWhileCopied() {
        QFETCH(int, newAgo);
        Workspace w;
        const QByteArray copied = jpegBytes(9000, 1);
        w.picture("snapshot.jpg", copied, 100);
        const std::int64_t copiedTime = mtimeOf(w.cam + "snapshot.jpg");
        writeFile(w.d + "upload.tmp", jpegBytes(9500, 2));
        setMtime(w.d + "upload.tmp", w.clock.utc - newAgo);
        bool renamed = false;
        const AskedHook hook([&](const std::string& name, int ownOpens, bool movedOut) {
            // Asked with the program's own open counted: the copy is made.
            if (!renamed && !movedOut && ownOpens == 1 && name == "snapshot.jpg")
                renamed = ::rename((w.d + "upload.tmp").constData(),
                                   (w.cam + "snapshot.jpg").constData()) == 0;
        });
        w.harvest();
        QVERIFY(renamed);
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), copied);
        QCOMPARE(w.state.stamps[0], tq::stampFromFileTime(copiedTime, 0));
        QCOMPARE(w.state.lastWrites[0], std::optional(tq::utcFromSeconds(copiedTime)));
    }

    // While the picture shown is sent again under its name, an older whole
    // picture that could not be swept (no Older) does not take its place:
    // the page never goes back in time.
    void reuploadOfTheShownPictureKeepsIt() {
        Workspace w;
        QVERIFY(QDir(QString::fromUtf8(w.cam + "Older")).removeRecursively());
        w.picture("old.jpg", jpegBytes(20000, 1), 900);
        const QByteArray shown = jpegBytes(20000, 2);
        w.picture("snap.jpg", shown, 300);
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), shown);
        const TDateTime stamp = w.state.stamps[0];
        w.picture("snap.jpg", jpegBytes(20000, 3).left(7000), 1); // sent again, under way
        w.harvest();
        QCOMPARE(readFile(w.images + "TmpImg01.jpg"), shown);
        QCOMPARE(w.state.stamps[0], stamp);
    }

    // A hard link to one of the user's own symbolic links, made by an
    // uploader where the system allows it, carries the user's name on it
    // but not the user's word: as a picture or as Older it is not followed.
    void hardLinkToTheUsersSymbolicLink_data() {
        QTest::addColumn<QByteArray>("where");
        QTest::newRow("as the newest picture") << QByteArray("zz.jpg");
        QTest::newRow("as Older") << QByteArray("Older");
    }
    void hardLinkToTheUsersSymbolicLink() {
        QFETCH(QByteArray, where);
        if (!runningAsRoot())
            QSKIP("needs root to give files to another user");
        for (const bool asNobody : {false, true}) {
            const uid_t user = userOf(asNobody);
            Site s(user);
            s.settings.retention.daysToKeep = 0;
            const QByteArray mine = s.home + "streams/cam/";
            const QByteArray target = where == "Older" ? mine + "Older" : mine + "private.jpg";
            const QByteArray usersLink = s.home + "mylink";
            QVERIFY(::symlink(target.constData(), usersLink.constData()) == 0);
            QVERIFY(::lchown(usersLink.constData(), user, gid_t(user)) == 0);
            s.picture("older.jpg", 2000);
            if (where == "Older")
                QVERIFY(QDir(QString::fromUtf8(s.cam + "Older")).removeRecursively());
            QVERIFY(::linkat(AT_FDCWD, usersLink.constData(), AT_FDCWD, (s.cam + where).constData(),
                             0) == 0);
            const auto homeBefore = treeOf(s.home);
            const auto run = [&] {
                s.update();
                s.update();
                return 0;
            };
            QCOMPARE(runAsUser(asNobody, run), 0);
            QCOMPARE(treeOf(s.home), homeBefore);
            QCOMPARE(readFile(s.web + "Images/TmpImg01.jpg"), readFile(s.cam + "new.jpg"));
        }
    }
};

QTEST_MAIN(TestUploaders)
#include "test_uploaders.moc"
