// The file-system services on temporary folders: listing, copying, moving
// and saving, with the faults that must not cost a picture or a page.
#include "platform/file_system.h"
#include "platform/jpeg_structure.h"
#include "platform/posix/open_files_watch.h"
#include "platform/posix/writer_detection.h"
#include "platform/temporary_name.h"
#include "platform/wildcard.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QSet>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tqtest;
namespace fs = tq::fs;

namespace {

// umask() has no form that only reads, so the mask is set to 0 and put straight back. Tests use
// the result to work out a new file's mode: with a mask of 022, 0666 & ~022 gives 0644.
mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// The three kinds of file the program replaces, each written its own way.
struct Written {
    // The name matters to the caller, which puts it under a folder of its own and may also use it
    // as the end of a link's path.
    QByteArray name;     // the file's name in its folder
    QByteArray expected; // its content afterwards
};

// The kinds are plain strings shared with replaceAs(), and a string that is neither "page" nor
// "scratch copy" falls through to the settings file in both. The expected bytes must stay in step
// with what replaceAs() writes and, for the scratch copy, with the "new picture" text the tests
// put in the source.
Written writtenAs(const QString& kind) {
    if (kind == "page")
        return {"index.htm", "<html>\r\n"};
    if (kind == "scratch copy")
        return {"TmpImg01.jpg", "new picture"};
    return {"QM57ini.txt", "[Misc]\r\n"};
}

// Replaces `target` as the program does for `kind`; 0, or the failure's errno.
int replaceAs(const QString& kind, const QByteArray& target, const QByteArray& source) {
    // The three ways differ on purpose: a page is saved with the default durability, the settings
    // file with AtomicAndFlushed, and a picture is copied. The copy is told it is an hour after
    // the source's last write, because the source is plain text and a file that is not a JPEG is
    // copied only after a quiet time.
    const tq::Status done =
        kind == "page" ? fs::saveLines(target, {"<html>"})
        : kind == "scratch copy"
            ? fs::copyFile(source, target, tq::utcFromSeconds(mtimeOf(source) + 3600))
            : fs::saveLines(target, {"[Misc]"}, fs::Durability::AtomicAndFlushed);
    return done ? 0 : done.failure().code;
}

// Gives lchown's own result, 0 on success and -1 on failure, so callers compare it with 0. A link
// is changed itself, not what it points to, and the group gets the same number as the user.
int chownOrZero(const QByteArray& path, uid_t uid) {
    return ::lchown(path.constData(), uid, gid_t(uid));
}

// A child process that holds `path` open for writing with a write lock until
// it is killed.
class ForeignWriter {
  public:
    // The lock has to be in another process, because a process never sees its own fcntl locks as a
    // conflict. The pipe makes the constructor wait until the child has been through its locking
    // call, so the test that follows does not race it.
    explicit ForeignWriter(const QByteArray& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            qFatal("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // fcntl grants a write lock only on a descriptor open for writing. The zeroed start
            // and length below, with SEEK_SET, cover the whole file however long it grows.
            int fd = ::open(path.constData(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            ::fcntl(fd, F_SETLK, &fl);
            (void)!::write(ready[1], "x", 1);
            // The child must neither go on into the test's code nor exit: the system drops its
            // lock as soon as it ends. Only the destructor's signal stops it.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // The parent has closed its own writing end by now, so if the child dies early this read
        // returns at end of file instead of waiting for ever.
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    // Waiting for the child does more than clear up: once waitpid() returns the process is gone
    // and its lock with it, so a test can check right after the scope that the file is free again.
    ~ForeignWriter() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

  private:
    // The child's process id in the parent; in the child it is 0, but the child never leaves the
    // constructor.
    pid_t m_pid;
};

// What the system says of the names in some folders: each name removed or
// moved away from one ("removed NAME"), as it happens.
class NameWatch {
  public:
    // Non-blocking, so that removed() can read until the queue is empty and then stop. Naming one
    // folder twice is harmless: inotify keeps a single watch for it, so an event is not reported
    // double.
    explicit NameWatch(const QList<QByteArray>& folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const QByteArray& folder : folders)
            ::inotify_add_watch(m_fd, folder.constData(), IN_DELETE | IN_MOVED_FROM);
    }
    ~NameWatch() { ::close(m_fd); }
    bool watching() const { return m_fd >= 0; }
    // What happened until now: the system queues it as each call returns.
    QByteArrayList removed() const {
        // Reading takes the events off the queue, so a second call returns only what happened
        // since the first. A rename over an existing name reports the name moved from, not the one
        // replaced; that is how a clean replacement differs here from a delete followed by a
        // create.
        QByteArrayList names;
        // The kernel hands out whole events only, so none is split between two reads. The
        // alignment lets the buffer be read as inotify_event structures.
        alignas(inotify_event) char buf[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            for (const char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // An event about the watched folder itself carries no name and has length 0.
                // Otherwise the name is padded with zero bytes, and building the QByteArray from
                // the pointer stops at the first of them.
                if (e->len > 0)
                    names << QByteArray(e->name);
                // The length counts the padding too, so header plus length lands exactly on the
                // next event.
                at += sizeof(inotify_event) + e->len;
            }
        return names;
    }

  private:
    // Owned by the object and closed in the destructor, which also ends the watches; -1 if inotify
    // could not be started.
    int m_fd;
};

} // namespace

// Qt Test runs the private slots in order, and a slot with a matching _data slot once for each
// row. All share one temporary folder, so each test works in a sub-folder or under a file name of
// its own, or clears up after each row. The services take the current time as an argument, so
// tests choose how long a file has been quiet instead of sleeping.
class TestFileSystem : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Ends with a slash, so names are simply appended. Paths are bytes, not QString, because file
    // names here need not be valid UTF-8.
    QByteArray dir() const { return QFile::encodeName(m_tmp.path()) + "/"; }

  private slots:
    void wildcard_data() {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower") << QByteArray("*.jpg") << QByteArray("a.jpg") << true;
        QTest::newRow("upper") << QByteArray("*.jpg") << QByteArray("A.JPG") << true;
        QTest::newRow("mixed") << QByteArray("*.jpg") << QByteArray("a.JpG") << true;
        // The star may stand for nothing at all.
        QTest::newRow("name is only the extension")
            << QByteArray("*.jpg") << QByteArray(".jpg") << true;
        // The pattern has to cover the whole name: neither a longer extension nor text after it
        // will do.
        QTest::newRow("jpeg") << QByteArray("*.jpg") << QByteArray("a.jpeg") << false;
        QTest::newRow("more after") << QByteArray("*.jpg") << QByteArray("a.jpg.part") << false;
        // The star must not settle for the first ".jpg" it meets. Here it has to take "a.jpg" and
        // leave the second ".jpg" to the rest of the pattern.
        QTest::newRow("repeated") << QByteArray("*.jpg") << QByteArray("a.jpg.jpg") << true;
        // These two bytes are not valid UTF-8, so this row fails if names are decoded before they
        // are matched.
        QTest::newRow("bytes beyond ASCII")
            << QByteArray("*.jpg") << QByteArray("\xff\xfe.jpg") << true;
        // A question mark takes one character, and "ab" has two before the dot.
        QTest::newRow("question mark") << QByteArray("?.jpg") << QByteArray("ab.jpg") << false;
    }
    void wildcard() {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, name);
        QFETCH(bool, matches);
        QCOMPARE(tq::wildcardMatch(pattern, name), matches);
    }

    // The entries are gathered in a set, so the order of the listing is not promised here. A
    // folder whose name matches, x.jpg, is listed like a file; telling the two apart is left to
    // later steps, such as the move that refuses a folder.
    void listingTakesEveryMatchingEntry() {
        const QByteArray d = dir() + "list/";
        const RemoveTreeAtEnd cleanup(d);
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "x.jpg")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        // Names that are easily lost: mixed case, bytes that are not UTF-8, a leading dash and
        // blanks inside.
        const QList<QByteArray> pictures{"a.jpg", "B.JPG", "c.Jpg", "\xff\xfe.jpg",
                                         "-lead blank .jpg"};
        for (const auto& n : pictures)
            writeFile(d + n, "jpeg");
        writeFile(d + "d.jpeg", "no");
        writeFile(d + "e.txt", "no");
        writeFile(d + "Older/o.jpg", "not listed: sub-folders are not entered");
        setMtime(d + "B.JPG", utcSeconds(2020, 5, 6, 7, 8, 9));

        QSet<QByteArray> listed;
        for (const auto& e : fs::listMatching(d, "*.jpg")) {
            listed.insert(e.name);
            if (e.name == "B.JPG")
                QCOMPARE(e.mtime, utcSeconds(2020, 5, 6, 7, 8, 9));
        }
        QSet<QByteArray> expected(pictures.begin(), pictures.end());
        expected.insert("x.jpg");
        QCOMPARE(listed, expected);
        // A folder that does not exist gives an empty listing, not an error the caller has to
        // handle.
        QVERIFY(fs::listMatching(dir() + "missing/", "*.jpg").empty());
    }

    // To the system itself a backslash is an ordinary character in a file name, so without
    // translation the move would leave a file literally called "Older\p.jpg" beside the folder.
    void backslashSeparatesToo() {
        const QByteArray d = dir() + "bs/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        writeFile(d + "p.jpg", "p");
        QVERIFY(fs::moveFile(d + "p.jpg", d + "Older\\p.jpg",
                             tq::utcFromSeconds(mtimeOf(d + "p.jpg") + 3600)));
        QCOMPARE(readFile(d + "Older/p.jpg"), QByteArray("p"));
        QVERIFY(fs::folderExists(d + "Older\\"));
    }

    // The old destination is longer than the source, 500000 bytes against 300000, so a copy
    // written over it without cutting it would leave 200000 old bytes at the end and fail the
    // comparison.
    void copyReplacesWholeWithTimeOfCopy() {
        const QByteArray d = dir() + "copy/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        writeFile(d + "src.jpg", QByteArray(300000, 'p'));
        setMtime(d + "src.jpg", utcSeconds(2021, 1, 1));
        writeFile(d + "dst.jpg", QByteArray(500000, 'o'));
        QVERIFY(fs::copyFile(d + "src.jpg", d + "dst.jpg",
                             tq::utcFromSeconds(utcSeconds(2021, 1, 1, 0, 1))));
        QCOMPARE(readFile(d + "dst.jpg"), QByteArray(300000, 'p'));
        // The copy bears the real time of copying, neither the source's 2021 date nor the time
        // passed in, which is only one minute later. The passed time serves to judge how quiet the
        // source is.
        QVERIFY(mtimeOf(d + "dst.jpg") > utcSeconds(2025, 1, 1));
        QCOMPARE(modeOf(d + "dst.jpg"), mode_t(0666 & ~currentUmask()));
        // Exactly the two files: a temporary file left behind would show up here.
        QCOMPARE(entryNamesIn(d), (QSet<QByteArray>{"src.jpg", "dst.jpg"}));
    }

    // Each row is one reason for copyFile() to refuse. In every case the earlier scratch copy must
    // keep its bytes and nothing new may appear beside it.
    void failedCopyLeavesDestination_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("source missing") << "missing";
        QTest::newRow("source is a folder") << "folder";
        QTest::newRow("source open for writing here") << "writer";
        QTest::newRow("source written by another process") << "foreign";
        QTest::newRow("destination folder missing") << "nofolder";
    }
    void failedCopyLeavesDestination() {
        QFETCH(QString, fault);
        const QByteArray d = dir() + "cf-" + fault.toUtf8() + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "scratch")));
        QByteArray src = d + "src.jpg";
        QByteArray dst = d + "scratch/dst.jpg";
        writeFile(src, "new picture");
        writeFile(dst, "old picture");
        // Both holders are declared outside the branches so that the open file or the lock lasts
        // until after the copy is tried.
        std::unique_ptr<QFile> writer;
        std::unique_ptr<ForeignWriter> foreign;
        if (fault == "missing")
            src = d + "gone.jpg";
        if (fault == "folder") {
            src = d + "dir.jpg";
            QVERIFY(QDir().mkpath(QString::fromUtf8(src)));
        }
        // Opened for writing, but nothing is written, so the file's bytes and size give no hint.
        // This row also passes the file's own last-write time as the current time.
        if (fault == "writer") {
            writer = std::make_unique<QFile>(QString::fromUtf8(src));
            QVERIFY(writer->open(QIODevice::ReadWrite));
        }
        if (fault == "foreign")
            foreign = std::make_unique<ForeignWriter>(src);
        if (fault == "nofolder")
            dst = d + "nowhere/dst.jpg";
        // Only the writer here has just written; the others had an hour's quiet.
        const tq::UtcTime now =
            tq::utcFromSeconds(mtimeOf(d + "src.jpg") + (fault == "writer" ? 0 : 3600));
        // In the foreign row an hour has passed since the last write, so the lock alone has to
        // stop the copy. The time comes from d + "src.jpg" and not from src, since src may by now
        // name a file that does not exist.
        QVERIFY(!fs::copyFile(src, dst, now));
        QCOMPARE(readFile(d + "scratch/dst.jpg"), QByteArray("old picture"));
        QCOMPARE(entryNamesIn(d + "scratch/"), QSet<QByteArray>{"dst.jpg"});
    }

    void foreignWriteLockIsSeen() {
        const QByteArray path = dir() + "locked.jpg";
        writeFile(path, "x");
        // Open for reading only, as that is enough to ask about another process's lock.
        const int fd = ::open(path.constData(), O_RDONLY);
        QVERIFY(!tq::fs::posix::hasForeignWriteLock(fd));
        {
            // The lock lasts as long as this object. The inner scope ends it, and the check after
            // the scope shows that the answer follows the lock and is not remembered.
            ForeignWriter writer(path);
            QVERIFY(tq::fs::posix::hasForeignWriteLock(fd));
            struct stat st {};
            QVERIFY(::fstat(fd, &st) == 0);
            // The file is given an hour of quiet and is unchanged since fstat(), so BeingWritten
            // can come only from the lock.
            tq::fs::posix::DescriptorProbe probe(fd);
            QCOMPARE(tq::fs::beforeCopy(probe, tq::fs::posix::versionOf(st),
                                        tq::utcFromSeconds(st.st_mtim.tv_sec + 3600),
                                        tq::fs::Purpose::Publish),
                     tq::fs::Verdict::BeingWritten);
        }
        QVERIFY(!tq::fs::posix::hasForeignWriteLock(fd));
        ::close(fd);
    }

    // A source rewritten in place at the same size while it was copied: the
    // copy may hold a mix of both, so the time that changed refuses it.
    void sourceRewrittenDuringCopyIsRefused() {
        const QByteArray d = dir() + "rewritten/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        const QByteArray first = jpegBytes(30000, 1);
        QByteArray second = first;
        // XOR with a value other than zero always changes the byte, so the two pictures have the
        // same size but differ in the middle.
        second[first.size() / 2] = char(first[first.size() / 2] ^ 0x55);
        writeFile(d + "p.jpg", first);
        // Dating the file in the past makes the later write visible: pwrite() sets the last-write
        // time to the present, far from the one kept in "before".
        setMtime(d + "p.jpg", utcSeconds(2024, 1, 1));
        const int fd = ::open((d + "p.jpg").constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        struct stat before {};
        QCOMPARE(::fstat(fd, &before), 0);
        writeFile(d + "copy", second); // what a copy made meanwhile holds
        const int copy = ::open((d + "copy").constData(), O_RDONLY);
        const int inPlace = ::open((d + "p.jpg").constData(), O_WRONLY);
        // Written through a second descriptor without truncating, so the file behind fd stays the
        // same file at the same size. Only its times tell that something happened.
        QCOMPARE(::pwrite(inPlace, second.constData(), size_t(second.size()), 0),
                 ssize_t(second.size()));
        ::close(inPlace);
        const tq::UtcTime now = tq::utcFromSeconds(utcSeconds(2024, 1, 1) + 3600);
        // afterCopy() gets the source as it is now, the version noted before the copy, and the
        // copy itself, and has to compare the first two.
        fs::posix::DescriptorProbe source(fd), copied(copy);
        const auto verdict =
            fs::afterCopy(source, fs::posix::versionOf(before), copied, now, fs::Purpose::Publish);
        ::close(copy);
        ::close(fd);
        QCOMPARE(int(verdict), int(fs::Verdict::BeingWritten));
    }

    // Unlike a copy, a move carries the picture's own last-write time along, and it replaces an
    // earlier picture of the same name in the target folder.
    void moveKeepsTimeAndReplaces() {
        const QByteArray d = dir() + "move/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        writeFile(d + "p.jpg", "picture");
        setMtime(d + "p.jpg", utcSeconds(2022, 2, 2, 2, 2, 2));
        writeFile(d + "Older/p.jpg", "an earlier picture of that name");
        QVERIFY(fs::moveFile(d + "p.jpg", d + "Older/p.jpg",
                             tq::utcFromSeconds(utcSeconds(2022, 2, 2, 3))));
        QVERIFY(!fs::fileExists(d + "p.jpg"));
        QCOMPARE(readFile(d + "Older/p.jpg"), QByteArray("picture"));
        QCOMPARE(mtimeOf(d + "Older/p.jpg"), utcSeconds(2022, 2, 2, 2, 2, 2));
    }

    void failedMoveLeavesSource_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no sweep folder") << "nofolder";
        QTest::newRow("open for writing") << "writer";
        QTest::newRow("written by another process") << "foreign";
        QTest::newRow("a folder is never moved") << "folder";
    }
    // The counterpart of the copy's faults: a refused move must leave the picture under its old
    // name with its bytes and put nothing into Older.
    void failedMoveLeavesSource() {
        QFETCH(QString, fault);
        const QByteArray d = dir() + "mf-" + fault.toUtf8() + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        if (fault != "nofolder")
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        QByteArray src = d + "p.jpg";
        writeFile(src, "picture");
        std::unique_ptr<QFile> writer;
        std::unique_ptr<ForeignWriter> foreign;
        if (fault == "writer") {
            writer = std::make_unique<QFile>(QString::fromUtf8(src));
            QVERIFY(writer->open(QIODevice::ReadWrite));
        }
        if (fault == "foreign")
            foreign = std::make_unique<ForeignWriter>(src);
        // The folder has a name that matches the picture pattern, so the listing would offer it.
        // It must be refused for what it is, as its time is an hour back.
        if (fault == "folder") {
            src = d + "x.jpg";
            QVERIFY(QDir().mkpath(QString::fromUtf8(src)));
        }
        // Written just now, or (a lock tells) ten seconds ago, or an hour ago.
        const tq::UtcTime now = tq::utcFromSeconds(mtimeOf(src) + (fault == "writer"    ? 0
                                                                   : fault == "foreign" ? 10
                                                                                        : 3600));
        // src.mid(d.size()) cuts the folder off the path and leaves "p.jpg" or, for the folder
        // row, "x.jpg".
        QVERIFY(!fs::moveFile(src, d + "Older/" + src.mid(d.size()), now));
        QVERIFY(QFileInfo::exists(QString::fromUtf8(src)));
        if (fault != "folder")
            QCOMPARE(readFile(src), QByteArray("picture"));
        if (fault != "nofolder")
            QVERIFY(entryNamesIn(d + "Older/").isEmpty());
    }

    // Across file systems the original goes only when the copy is a whole
    // picture and no write came for a minute; otherwise both stay as they were.
    void moveAcrossFileSystems_data() {
        // A move across file systems is a copy followed by a removal, so it asks for more than a
        // scratch copy does: the last row stays even after an hour of quiet, while the same kind
        // of content is published as a scratch copy after 3 seconds.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("quietSeconds");
        QTest::addColumn<bool>("moves");
        const QByteArray whole = jpegBytes(100000, 7);
        QTest::newRow("whole JPEG, an hour quiet") << whole << 3600 << true;
        QTest::newRow("whole JPEG, written 30 s ago") << whole << 30 << false;
        QTest::newRow("half a JPEG, an hour quiet") << whole.left(50000) << 3600 << false;
        // Bytes after the end marker do not make a picture unfinished, and they are moved with it;
        // the test compares the whole content, tail included.
        QTest::newRow("bytes after the end marker") << whole + "tail" << 3600 << true;
        QTest::newRow("not a JPEG") << QByteArray(100000, 'f') << 3600 << false;
    }
    void moveAcrossFileSystems() {
        QFETCH(QByteArray, content);
        QFETCH(int, quietSeconds);
        QFETCH(bool, moves);
        QTemporaryDir other(QStringLiteral("/dev/shm/tq-XXXXXX"));
        struct stat a {
        }, b{};
        // Two different device numbers prove that a plain rename cannot work between the folders.
        // With equal ones the test would pass without touching the copying path, so it is skipped
        // instead.
        if (!other.isValid() || ::stat(dir().constData(), &a) != 0 ||
            ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no second file system at hand");
        const QByteArray src = dir() + "far.jpg";
        const QByteArray dst = QFile::encodeName(other.path()) + "/far.jpg";
        writeFile(src, content);
        setMtime(src, utcSeconds(2023, 3, 3, 3, 3, 4));
        QCOMPARE(fs::moveFile(src, dst,
                              tq::utcFromSeconds(utcSeconds(2023, 3, 3, 3, 3, 4) + quietSeconds))
                     .ok(),
                 moves);
        QCOMPARE(fs::fileExists(src), !moves);
        if (!moves) {
            // A refused move leaves nothing on the far side, neither the picture nor a partial
            // copy. The source is then removed by hand, because the next row uses the same name.
            QCOMPARE(readFile(src), content);
            QVERIFY(entryNamesIn(QFile::encodeName(other.path()) + "/").isEmpty());
            QVERIFY(::unlink(src.constData()) == 0);
            return;
        }
        QCOMPARE(readFile(dst), content);
        // The copy is given the source's time, so the picture looks the same as after a rename.
        QCOMPARE(mtimeOf(dst), utcSeconds(2023, 3, 3, 3, 3, 4));
        QCOMPARE(entryNamesIn(QFile::encodeName(other.path()) + "/"), QSet<QByteArray>{"far.jpg"});
    }

    // A scratch copy is made only of a picture known whole: a JPEG from its
    // start to its end marker; anything else only after a quiet time.
    void publishesOnlyWholePictures_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("quietSeconds");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("why");
        const QByteArray whole = jpegBytes(60000, 3);
        // The two refusals differ in how long the file has been quiet: a cut picture counts as
        // still being written after 10 seconds, but after 120 as one that will not be finished.
        const QString writing = "still being written", cut = "not a whole picture";
        QTest::newRow("whole JPEG, just written") << whole << 0 << true << QString();
        QTest::newRow("bytes after the end marker") << whole + "tail" << 0 << true << QString();
        QTest::newRow("half a JPEG, writer paused 10 s")
            << whole.left(30000) << 10 << false << writing;
        QTest::newRow("JPEG cut in its header") << whole.left(12) << 10 << false << writing;
        // A single byte, the first of the start marker, already counts as the beginning of a JPEG.
        // Taken for some other kind of file, it would be published after 10 seconds of quiet.
        QTest::newRow("first byte only") << whole.left(1) << 10 << false << writing;
        QTest::newRow("half a JPEG, abandoned for 2 minutes")
            << whole.left(30000) << 120 << false << cut;
        // An embedded thumbnail ends with its own end marker.
        const QByteArray thumb = jpegBytes(2000, 9);
        // A JPEG segment is a marker, a two-byte length with the high byte first, and the data.
        // The length counts its own two bytes: for 2000 bytes of data it is 2002, or 0x07D2,
        // stored as 07 then D2.
        const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char((thumb.size() + 2) >> 8) +
                                char((thumb.size() + 2) & 0xFF) + thumb;
        // The segment goes in right after the two-byte start marker, where a camera puts it.
        const QByteArray withThumb = whole.left(2) + app1 + whole.mid(2);
        QTest::newRow("camera JPEG with thumbnail") << withThumb << 0 << true << QString();
        // This cut ends exactly on the thumbnail's end marker. A check that looked only at the
        // last two bytes would take the file for whole; the segment has to be skipped by its
        // length.
        QTest::newRow("cut just after the thumbnail")
            << withThumb.left(2 + app1.size()) << 10 << false << writing;
        QTest::newRow("cut in the data after the thumbnail")
            << withThumb.left(withThumb.size() - 5000) << 10 << false << writing;
        // For content that is not a JPEG there is no end marker to go by, so only time decides.
        // The limit lies between this row and the next.
        QTest::newRow("not a JPEG, just written") << QByteArray(5000, 'x') << 1 << false << writing;
        QTest::newRow("not a JPEG, quiet 3 s") << QByteArray(5000, 'x') << 3 << true << QString();
    }
    void publishesOnlyWholePictures() {
        QFETCH(QByteArray, content);
        QFETCH(int, quietSeconds);
        QFETCH(bool, published);
        QFETCH(QString, why);
        const QByteArray d = dir() + "pub/";
        const RemoveTreeAtEnd cleanup(d);
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        writeFile(d + "p.jpg", content);
        // The last write falls on the final nanosecond of its second, so the true quiet is almost
        // a second shorter than the row says: 3 becomes just over 2 seconds, and 0 puts the
        // current time before the write. Neither may upset the decision.
        setMtimeNs(d + "p.jpg", utcSeconds(2024, 1, 1), 999999999);
        writeFile(d + "TmpImg01.jpg", "previous picture");
        const tq::Status s =
            fs::copyFile(d + "p.jpg", d + "TmpImg01.jpg",
                         tq::utcFromSeconds(utcSeconds(2024, 1, 1) + quietSeconds));
        QCOMPARE(s.ok(), published);
        // A refusal leaves the previous scratch copy in place, so the page keeps showing a whole
        // picture.
        QCOMPARE(readFile(d + "TmpImg01.jpg"), published ? content : "previous picture");
        if (!published)
            QCOMPARE(s.failure().message, why);
        QCOMPARE(entryNamesIn(d), (QSet<QByteArray>{"p.jpg", "TmpImg01.jpg"}));
    }

    void jpegShape_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("shape");
        const QByteArray whole = jpegBytes(3000, 1);
        QTest::newRow("whole") << whole << int(tq::JpegShape::Whole);
        // JPEG allows extra FF bytes before a marker; here two of them are put between the start
        // marker and the next one.
        QTest::newRow("fill bytes before a marker")
            << whole.left(2) + "\xFF\xFF" + whole.mid(2) << int(tq::JpegShape::Whole);
        QTest::newRow("cut in the data") << whole.left(2000) << int(tq::JpegShape::Unfinished);
        // 5000 extra bytes leave the end marker within the last 64 KB, where it is looked for. The
        // 70000 of the next row push it out, as 64 KB is 65536 bytes, and the picture then counts
        // as unfinished.
        QTest::newRow("bytes after the end marker")
            << whole + QByteArray(5000, 'z') << int(tq::JpegShape::Whole);
        QTest::newRow("end marker before the last 64 KB, not looked for")
            << whole + QByteArray(70000, 'z') << int(tq::JpegShape::Unfinished);
        // The header of the test picture is 30 bytes long. One byte less leaves it incomplete,
        // while all 30 followed directly by an end marker count as whole.
        QTest::newRow("cut before the data") << whole.left(29) << int(tq::JpegShape::Unfinished);
        QTest::newRow("start marker only") << whole.left(2) << int(tq::JpegShape::Unfinished);
        QTest::newRow("end marker right after the header")
            << whole.left(30) + "\xFF\xD9" << int(tq::JpegShape::Whole);
        // The segment claims 0x7FFF, or 32767, bytes in a file of 8. That the file happens to end
        // in FF D9 must not count, since those two bytes lie inside the claimed segment.
        QTest::newRow("segment length beyond the file")
            << QByteArray("\xFF\xD8\xFF\xE1\x7F\xFF\xFF\xD9", 8) << int(tq::JpegShape::Unfinished);
        // An empty file has no start marker and so is not a JPEG at all, whereas the start marker
        // on its own is one that has only begun.
        QTest::newRow("empty") << QByteArray() << int(tq::JpegShape::NotJpeg);
        QTest::newRow("text") << QByteArray("picture a.jpg") << int(tq::JpegShape::NotJpeg);
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n") << int(tq::JpegShape::NotJpeg);
    }
    void jpegShape() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, shape);
        // Stands in for a file: a range that is not wholly inside the bytes is refused and nothing
        // is copied. Checking the end before memcpy() also keeps a wrong offset from reading
        // beyond the array.
        const auto read = [&](std::int64_t at, unsigned char* buf, int n) {
            if (at < 0 || at + n > bytes.size())
                return false;
            std::memcpy(buf, bytes.constData() + at, size_t(n));
            return true;
        };
        QCOMPARE(int(tq::jpegShape(bytes.size(), read)), shape);
    }

    // A move onto another file system keeps the picture's mode and owner,
    // as a rename does.
    void moveAcrossFileSystemsKeepsModeAndOwner() {
        if (!runningAsRoot())
            QSKIP("needs root to mount a second file system");
        const QByteArray far = dir() + "far/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(far)));
        // Mounted on a folder inside the test's own, so "far" has another device number and a
        // rename into it fails. The 1 MB limit is ample for a picture of 3000 bytes.
        const TmpfsMount mount(far, "size=1m");
        if (!mount.mounted())
            QSKIP("tmpfs cannot be mounted here");
        const QByteArray src = dir() + "owned.jpg", dst = far + "owned.jpg";
        const QByteArray picture = jpegBytes(3000, 4);
        writeFile(src, picture);
        QCOMPARE(::chown(src.constData(), kNobody, kNobody), 0);
        // 0604 is a mode no new file would get by itself: under the mask of 022 set below, 0666
        // becomes 0644. Finding it on the copy shows that it was carried over.
        QCOMPARE(::chmod(src.constData(), 0604), 0);
        setMtime(src, utcSeconds(2023, 3, 3, 3, 3, 4));
        const ScopedUmask mask(022);
        QVERIFY(fs::moveFile(src, dst, tq::utcFromSeconds(utcSeconds(2023, 3, 3, 3, 3, 4) + 3600)));
        QVERIFY(!fs::fileExists(src));
        QCOMPARE(readFile(dst), picture);
        QCOMPARE(modeOf(dst), mode_t(0604));
        QCOMPARE(ownerOf(dst), kNobody);
        QCOMPARE(mtimeOf(dst), utcSeconds(2023, 3, 3, 3, 3, 4));
        QCOMPARE(entryNamesIn(far), QSet<QByteArray>{"owned.jpg"});
    }

    // A picture changed since it was listed, with its size and last-write
    // time as they were (rewritten in place and re-dated, re-permitted as
    // rsync does after its last write, or another file put under its name),
    // is not moved on that listing: the
    // change time tells, whether the picture is looked at (written lately)
    // or settled. A new listing moves it.
    void changedSinceListingStays_data() {
        // Four ways to change the picture, each tried with two quiet times on either side of
        // fs::kSettledSeconds, which makes eight rows. The row's name follows the constant, and
        // the test names its folder after the row.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("quietSeconds");
        for (const QString change : {"rewritten in place, time put back", "permissions changed",
                                     "another file renamed over it, time put back",
                                     "removed and written anew, time put back"})
            for (const int quiet : {30, 3600}) {
                const QString row =
                    change + (quiet < fs::kSettledSeconds ? ", written lately" : ", settled");
                QTest::newRow(row.toUtf8().constData()) << change << quiet;
            }
    }
    void changedSinceListingStays() {
        QFETCH(QString, change);
        QFETCH(int, quietSeconds);
        const QByteArray d = dir() + QTest::currentDataTag() + "/";
        const RemoveTreeAtEnd cleanup(d);
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        // Same size but different content, so neither size nor last-write time can give the change
        // away.
        const QByteArray first = jpegBytes(20000, 1), second = jpegBytes(20000, 2);
        const std::int64_t written = utcSeconds(2024, 5, 5, 5, 5, 5);
        writeFile(d + "p.jpg", first);
        ::chmod((d + "p.jpg").constData(), 0644);
        setMtime(d + "p.jpg", written);
        const fs::Folder folder(d);
        const std::vector<fs::DirEntry> listed = folder.list("*.jpg");
        QCOMPARE(listed.size(), size_t(1));
        // The system keeps the change time in ticks: change until it moved.
        QByteArray now = first;
        // One change may fall into the same clock tick as the file's creation and leave the change
        // time equal. The change is therefore repeated until the time differs from the listed one,
        // for at most 10 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Switches between 0644 and 0640, so every try is a real change. chmod() moves the
                // change time but not the last-write time.
                if (change == "permissions changed") {
                    ::chmod((d + "p.jpg").constData(), modeOf(d + "p.jpg") == 0644 ? 0640 : 0644);
                } else if (change.startsWith("another") || change.startsWith("removed")) {
                    // "now" follows the bytes the file holds, so that the checks after the loop
                    // know what to compare with, however many tries it took.
                    now = now == first ? second : first;
                    // "Another" writes a second file and renames it over the picture; "removed"
                    // deletes the picture first and creates it again under the same name.
                    const QByteArray made =
                        change.startsWith("another") ? d + "next.tmp" : d + "p.jpg";
                    if (made == d + "p.jpg")
                        ::unlink(made.constData());
                    writeFile(made, now);
                    ::chmod(made.constData(), 0644);
                    setMtime(made, written);
                    if (made != d + "p.jpg" &&
                        ::rename(made.constData(), (d + "p.jpg").constData()) != 0)
                        return false;
                } else {
                    // Opened without truncation and overwritten from the start, so it stays the
                    // same file and never has another size.
                    now = now == first ? second : first;
                    const int fd = ::open((d + "p.jpg").constData(), O_WRONLY);
                    const bool done = fd >= 0 && ::pwrite(fd, now.constData(), size_t(now.size()),
                                                          0) == now.size();
                    ::close(fd);
                    if (!done)
                        return false;
                    // Putting the last-write time back is itself a change and moves the change
                    // time. A program can set the former as it likes but not the latter, which is
                    // why the move relies on it.
                    setMtime(d + "p.jpg", written);
                }
                // The listed change time is optional. If the listing did not supply it, this never
                // becomes true and the test fails by running out of time.
                struct stat st {};
                return ::stat((d + "p.jpg").constData(), &st) == 0 && listed[0].ctimeNs &&
                       tq::fs::posix::nanoseconds(st.st_ctim) != *listed[0].ctimeNs;
            },
            10000));
        QCOMPARE(mtimeOf(d + "p.jpg"), written);
        // Moves on the strength of the old entry, so the picture has to be compared with what was
        // seen when it was listed.
        const tq::Status moved = folder.moveEntry(listed[0], d + "Older/p.jpg",
                                                  tq::utcFromSeconds(written + quietSeconds));
        QVERIFY(!moved);
        QCOMPARE(moved.failure().message, QStringLiteral("still being written"));
        QCOMPARE(readFile(d + "p.jpg"), now);
        QVERIFY(entryNamesIn(d + "Older/").isEmpty());
        // The refusal is not lasting: with the same current time, a fresh entry carrying the new
        // change time is enough for the move.
        const std::vector<fs::DirEntry> again = folder.list("*.jpg");
        QCOMPARE(again.size(), size_t(1));
        QVERIFY(folder.moveEntry(again[0], d + "Older/p.jpg",
                                 tq::utcFromSeconds(written + quietSeconds)));
        QCOMPARE(readFile(d + "Older/p.jpg"), now);
    }

    // A writer opens a settled picture in the moment between the look and
    // the sweep's rename, and a new upload takes its name before the move is
    // undone: the undo must not replace the new upload, which stays whole
    // under its name, and the moved picture stays whole in Older.
    void undoneMoveKeepsANewUploadOfThatName() {
        const QByteArray d = dir() + "undo/";
        const RemoveTreeAtEnd cleanup(d);
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "Older")));
        const QByteArray old = jpegBytes(20000, 3), upload = jpegBytes(21000, 4);
        writeFile(d + "p.jpg", old);
        setMtime(d + "p.jpg", utcSeconds(2024, 6, 6));
        const fs::Folder folder(d);
        const std::vector<fs::DirEntry> listed = folder.list("*.jpg");
        QCOMPARE(listed.size(), size_t(1));
        int writer = -1;
        bool uploaded = false;
        // The hook steps into the middle of the move. Asked about p.jpg before the rename, it
        // opens the picture for writing; asked again once the picture has been moved out, it puts
        // a new file under the freed name. The two flags let each happen only once.
        tq::fs::posix::setAskedHookForTests([&](const std::string& name, int, bool movedOut) {
            if (name != "p.jpg")
                return;
            if (!movedOut && writer < 0) // opens without writing yet, as rsync --inplace
                writer = ::open((d + "p.jpg").constData(), O_WRONLY | O_CLOEXEC);
            else if (movedOut && !uploaded) {
                writeFile(d + "p.jpg", upload);
                uploaded = true;
            }
        });
        const tq::Status moved = folder.moveEntry(
            listed[0], d + "Older/p.jpg", tq::utcFromSeconds(utcSeconds(2024, 6, 6) + 3600));
        // Taken off before the checks: the lambda refers to local variables, and a failed check
        // returns from the function at once, which would leave the hook pointing at variables that
        // are gone.
        tq::fs::posix::setAskedHookForTests({});
        if (writer >= 0)
            ::close(writer);
        // Shows that both interventions took place. Without them the checks below would hold for
        // an ordinary move and prove nothing about undoing one.
        QVERIFY(writer >= 0);
        QVERIFY(uploaded);
        QCOMPARE(readFile(d + "p.jpg"), upload);
        QCOMPARE(readFile(d + "Older/p.jpg"), old);
        // The move reports success, since the old picture did end up whole in Older and nothing
        // was lost.
        QVERIFY(moved);
    }

    // Across file systems the copy belongs to whoever the owner could be
    // given to: when the program could not give the picture's owner (an
    // ordinary user moving another user's file), the copy is the program's
    // own and never set-user-id or set-group-id; root keeps owner and bits.
    void moveAcrossSetIdBits_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<int>("expected");
        // The leading octal digit holds the special bits, 4 for set-user-id and 2 for
        // set-group-id, so 06755 has both. As nobody the digit must go while the permissions 0755
        // stay.
        QTest::newRow("set-user-id, as nobody") << 04755 << true << 0755;
        QTest::newRow("set-group-id, as nobody") << 02755 << true << 0755;
        QTest::newRow("both, as nobody") << 06755 << true << 0755;
        // The system itself drops the other bits at the copy's first write.
        QTest::newRow("set-group-id without group execute, as nobody") << 02644 << true << 0644;
        QTest::newRow("both, as root, owner kept") << 06755 << false << 06755;
    }
    void moveAcrossSetIdBits() {
        QFETCH(int, mode);
        QFETCH(bool, asNobody);
        QFETCH(int, expected);
        if (!runningAsRoot())
            QSKIP("needs root to mount a second file system and own files of others");
        const QByteArray d =
            dir() + "setid-" + QByteArray::number(mode, 8) + (asNobody ? "-nobody" : "-root") + "/";
        const QByteArray far = d + "far/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(far)));
        ::chmod(dir().constData(), 0755);
        ::chmod(d.constData(), 0777);
        // The folder above is open to all because removing the source needs write permission on
        // its folder, and the mount is open to all so that nobody can create the copy there. The
        // temporary folder itself must at least let nobody pass through.
        const TmpfsMount mount(far, "size=1m,mode=0777");
        if (!mount.mounted())
            QSKIP("tmpfs cannot be mounted here");
        const QByteArray src = d + "p.jpg", dst = far + "p.jpg";
        const QByteArray picture = jpegBytes(3000, 5);
        writeFile(src, picture);
        const uid_t owner = asNobody ? 0 : kNobody; // never the program's user
        // The owner is changed before the mode, because a change of owner may clear the
        // set-user-id and set-group-id bits.
        QCOMPARE(::chown(src.constData(), owner, gid_t(owner)), 0);
        QCOMPARE(::chmod(src.constData(), mode_t(mode)), 0);
        setMtime(src, utcSeconds(2023, 3, 3));
        // Success is turned into an exit-style number, 0 for moved and 1 for not, so that the same
        // code can be run directly or through runAsNobody().
        const auto move = [&] {
            return fs::moveFile(src, dst, tq::utcFromSeconds(utcSeconds(2023, 3, 3) + 3600)).ok()
                       ? 0
                       : 1;
        };
        QCOMPARE(asNobody ? runAsNobody(move) : move(), 0);
        QVERIFY(!fs::fileExists(src));
        QCOMPARE(readFile(dst), picture);
        QCOMPARE(int(modeOf(dst)), expected);
        QCOMPARE(ownerOf(dst), asNobody ? kNobody : owner);
    }

    void saveWritesCrLfAfterEveryLine() {
        const QByteArray path = dir() + "page.htm";
        // A page of 10000 bytes replaced by a few: any left-over would show at the end.
        writeFile(path, QByteArray(10000, 'L')); // a longer earlier page
        // Lines are written byte for byte, including one that is not valid UTF-8, and an empty
        // line becomes a bare CR LF. No lines at all give an empty file, as the second save shows.
        QVERIFY(fs::saveLines(path, {"<html>", "caf\xc3\xa9 \xff", "", "</html>"}));
        QCOMPARE(readFile(path), QByteArray("<html>\r\ncaf\xc3\xa9 \xff\r\n\r\n</html>\r\n"));
        QCOMPARE(modeOf(path), mode_t(0666 & ~currentUmask()));
        QVERIFY(fs::saveLines(path, {}, fs::Durability::AtomicAndFlushed));
        QCOMPARE(readFile(path), QByteArray());
    }

    // The message repeats the path exactly as it was given, backslash included, while the
    // backslash still separates the folder from the name. The missing folder is reported and not
    // created.
    void saveIntoMissingFolderNamesThePath() {
        const QByteArray path = dir() + "nowhere\\page.htm";
        const auto saved = fs::saveLines(path, {"x"});
        QVERIFY(!saved);
        QCOMPARE(saved.failure().message,
                 QString::fromUtf8("Unable to create file \"" + path + "\""));
        QCOMPARE(saved.failure().reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(dir() + "nowhere")));
    }

    void writesThatStopShortKeepPreviousFiles() {
        const QByteArray d = dir() + "full/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        writeFile(d + "page.htm", "previous page");
        writeFile(d + "big.jpg", QByteArray(10000, 'b'));
        writeFile(d + "TmpImg01.jpg", "previous picture");
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered; the hard one is kept, so the old value can be put back
        // without special rights. Writing past the limit raises SIGXFSZ, which would end the
        // process, but once ignored the write fails with EFBIG instead.
        struct rlimit small = old;
        small.rlim_cur = 4096; // a disk that is full after 4 KiB
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Both 10000-byte writes go past the 4096-byte limit part of the way through. Their
        // results are only kept here and checked after the limit is lifted, so a failed check
        // cannot leave it in force for later tests.
        const auto saved = fs::saveLines(d + "page.htm", {QByteArray(10000, 'n')});
        const tq::Status copied = fs::copyFile(d + "big.jpg", d + "TmpImg01.jpg",
                                               tq::utcFromSeconds(mtimeOf(d + "big.jpg") + 3600));
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!saved);
        QCOMPARE(saved.failure().message, QStringLiteral("Stream write error"));
        QCOMPARE(saved.failure().reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(readFile(d + "page.htm"), QByteArray("previous page"));
        QVERIFY(!copied);
        QCOMPARE(copied.failure().code, EFBIG);
        QCOMPARE(readFile(d + "TmpImg01.jpg"), QByteArray("previous picture"));
        // The half-written temporary files are gone too, not just the old files kept.
        QCOMPARE(entryNamesIn(d), (QSet<QByteArray>{"page.htm", "big.jpg", "TmpImg01.jpg"}));
    }

    // Each row: a file the program replaces, set up the way people have it.
    void replacementKeepsTheFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("setup");
        // Three kinds times seven setups make 21 rows. Kind and setup are matched by their text in
        // the test, so a renamed setup has to be changed there as well.
        for (const QString kind : {"page", "scratch copy", "settings file"})
            for (const QString setup :
                 {"symbolic link", "link to a link", "hard link", "umask 077",
                  "folder read-only, file not", "another user's file", "owner kept by root"}) {
                const QString row = kind + ": " + setup;
                QTest::newRow(row.toUtf8().constData()) << kind << setup;
            }
    }
    void replacementKeepsTheFile() {
        QFETCH(QString, kind);
        QFETCH(QString, setup);
        // These two setups run the replacement as an ordinary user, since root is not held back by
        // permissions.
        const bool asNobody =
            setup == "folder read-only, file not" || setup == "another user's file";
        if ((asNobody || setup == "owner kept by root") && !runningAsRoot())
            QSKIP("needs root to set up another user's files");
        const Written w = writtenAs(kind);
        const QByteArray d = dir() + QTest::currentDataTag() + "/";
        // The target sits in a folder of its own, apart from the source picture, so that the
        // rights on that folder can be changed without affecting the source.
        const QByteArray web = d + "web/", target = web + w.name, source = d + "cam.jpg";
        QVERIFY(QDir().mkpath(QString::fromUtf8(web)));
        ::chmod(d.constData(), 0755);
        ::chmod(dir().constData(), 0755);
        writeFile(source, "new picture");
        ::chmod(source.constData(), 0644);
        QByteArray file = target; // the file whose bytes change
        if (setup == "symbolic link" || setup == "link to a link") {
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + "real")));
            file = d + "real/" + w.name;
            // A relative link is resolved from the folder it lies in, so "../real/" leads from web
            // to the real folder beside it. For the second setup this link becomes "first" and the
            // target a link to it.
            QVERIFY(::symlink(("../real/" + w.name).constData(), target.constData()) == 0);
            if (setup == "link to a link") {
                QVERIFY(::rename(target.constData(), (web + "first").constData()) == 0);
                QVERIFY(::symlink("first", target.constData()) == 0);
            }
        }
        // Written after the links are in place, through the real path, and longer than any
        // replacement so that a remaining tail would be noticed.
        writeFile(file, "old content, longer than the new one");
        ::chmod(file.constData(), 0644);
        if (setup == "hard link")
            QVERIFY(::link(file.constData(), (d + "elsewhere").constData()) == 0);
        // Nobody can create or rename nothing in this folder but owns the file, so the new content
        // has to go into the existing file.
        if (setup == "folder read-only, file not") {
            ::chmod(web.constData(), 0755); // root's folder
            QCOMPARE(chownOrZero(file, kNobody), 0);
        }
        // The reverse case: nobody could put a new file in this folder, but that file would belong
        // to nobody. The owner check below asks for the file still to be root's.
        if (setup == "another user's file") {
            QCOMPARE(chownOrZero(web, kNobody), 0);
            ::chmod(file.constData(), 0666); // root's, but anyone may write it
        }
        if (setup == "owner kept by root") {
            QCOMPARE(chownOrZero(file, kNobody), 0);
            ::chmod(file.constData(), 0640);
        }
        // Mode and owner are noted after the setup has finished, as they are what the replacement
        // has to keep.
        const mode_t mode = modeOf(file);
        const uid_t owner = ownerOf(file);
        struct stat before {};
        QCOMPARE(::stat(file.constData(), &before), 0);
        // Started only now, so the setup's own renames are not counted. The second folder is the
        // one holding the real file; without links it is the same as the first.
        const NameWatch watch({web, file.left(file.lastIndexOf('/'))});
        QVERIFY(watch.watching());

        int result = -1;
        if (asNobody) {
            result = runAsNobody([&] { return replaceAs(kind, target, source); });
        } else {
            // An existing file keeps its mode whatever the mask: under 077 a file created afresh
            // would come out as 0600 instead of the 0644 it had.
            const ScopedUmask mask(setup == "umask 077" ? 077 : 022);
            result = replaceAs(kind, target, source);
        }
        QCOMPARE(result, 0);
        QCOMPARE(readFile(target), w.expected);
        QCOMPARE(readFile(file), w.expected);
        QCOMPARE(modeOf(file), mode);
        QCOMPARE(ownerOf(file), owner);
        // lstat() looks at the name itself and does not follow it: a symbolic link must still be a
        // link afterwards. A hard link is an ordinary file, hence the exception.
        if (setup.contains("link")) {
            struct stat st {};
            QCOMPARE(::lstat(target.constData(), &st), 0);
            QCOMPARE(S_ISLNK(st.st_mode), setup != "hard link");
        }
        // The other name may be anyone's file: it keeps its bytes, and the
        // replaced name is a new file.
        if (setup == "hard link") {
            QCOMPARE(readFile(d + "elsewhere"), QByteArray("old content, longer than the new one"));
            struct stat after {};
            QCOMPARE(::stat(file.constData(), &after), 0);
            // The old file still exists under its other name, so its inode number cannot have been
            // used again, and a different number does mean a new file.
            QVERIFY(after.st_ino != before.st_ino);
        }
        for (const QByteArray& name : entryNamesIn(web))
            QVERIFY2(!name.contains(".tq-"), name.constData());
        // Never missing, not for a moment: a visitor always gets one whole file.
        for (const QByteArray& name : watch.removed())
            QVERIFY2(fs::isLeftoverTemporaryName(std::string_view(name.constData())),
                     ("removed: " + name).constData());
    }

    // What a killed run left half-written goes at the next start; what only
    // bears such a name, a link, a folder, is someone else's and stays.
    void leftoversRemovedNothingElse_data() {
        // The names of the first four rows all have the form of a temporary file, so what lies
        // behind the name decides. The last row lacks only the leading dot and is kept for its
        // name.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a temporary file")
            << QByteArray("file") << QByteArray(".index.htm.tq-a1b2c3") << true;
        QTest::newRow("a link named so, to a file")
            << QByteArray("link") << QByteArray(".index.htm.tq-b2c3d4") << false;
        QTest::newRow("a link named so, to nothing")
            << QByteArray("dangling link") << QByteArray(".index.htm.tq-c3d4e5") << false;
        QTest::newRow("a folder named so")
            << QByteArray("folder") << QByteArray(".index.htm.tq-d4e5f6") << false;
        QTest::newRow("a file of another name")
            << QByteArray("file") << QByteArray("index.htm.tq-a1b2c3") << false;
    }
    void leftoversRemovedNothingElse() {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, name);
        QFETCH(bool, removed);
        const QByteArray d = dir() + "leftovers/";
        const RemoveTreeAtEnd cleanup(d);
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        writeFile(d + "index.htm", "someone's page");
        const QByteArray path = d + name;
        if (kind == "file")
            writeFile(path, "half");
        else if (kind == "link")
            QCOMPARE(::symlink("index.htm", path.constData()), 0);
        else if (kind == "dangling link")
            QCOMPARE(::symlink("nothing-here", path.constData()), 0);
        else
            QVERIFY(QDir().mkpath(QString::fromUtf8(path)));
        // The return value is the number of files removed, so a wrong removal shows in the count
        // as well as in the folder.
        QCOMPARE(fs::removeLeftoverTemporaries(d), removed ? 1 : 0);
        struct stat st {};
        // lstat() and not stat(), because stat() follows links and would report the dangling one
        // as missing although it is still there.
        QCOMPARE(::lstat(path.constData(), &st) != 0, removed);
        QCOMPARE(readFile(d + "index.htm"), QByteArray("someone's page"));
    }

    // A file the user may not write is left exactly as it is, with the reason.
    void fileThatCannotBeWrittenStays_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asNobody");
        for (const QString kind : {"page", "scratch copy", "settings file"}) {
            // This row runs as whoever started the tests. For root the system itself would allow
            // writing to a 0444 file, yet the refusal is expected all the same.
            QTest::newRow((kind + ": marked read-only").toUtf8().constData()) << kind << false;
            QTest::newRow((kind + ": another user's, not writable").toUtf8().constData())
                << kind << true;
        }
    }
    void fileThatCannotBeWrittenStays() {
        QFETCH(QString, kind);
        QFETCH(bool, asNobody);
        if (asNobody && !runningAsRoot())
            QSKIP("needs root to set up another user's files");
        const Written w = writtenAs(kind);
        const QByteArray d = dir() + QTest::currentDataTag() + "/";
        const QByteArray target = d + w.name, source = d + "cam.jpg";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d)));
        ::chmod(dir().constData(), 0755);
        writeFile(source, "new picture");
        ::chmod(source.constData(), 0644);
        writeFile(target, "kept");
        if (asNobody) {
            ::chmod(target.constData(), 0644);
            // Owning the folder, nobody could replace the file by a rename without being allowed
            // to write to it. That must not be used to get round the file's own permissions.
            QCOMPARE(chownOrZero(d, kNobody), 0); // nobody could rename over it
        } else {
            ::chmod(d.constData(), 0755);
            ::chmod(target.constData(), 0444);
        }
        const mode_t mode = modeOf(target);
        // Joins two checks in one number, as runAsNobody() hands back only that: if
        // checkWritable() calls the file writable the result is 99, which is not EACCES and fails
        // the comparison below.
        const auto attempt = [&] {
            const int result = replaceAs(kind, target, source);
            return fs::checkWritable(target).ok() ? 99 : result;
        };
        QCOMPARE(asNobody ? runAsNobody(attempt) : attempt(), EACCES);
        QCOMPARE(readFile(target), QByteArray("kept"));
        QCOMPARE(modeOf(target), mode);
        // The test process created the file, so its owner is still that process's user and not
        // nobody.
        QCOMPARE(ownerOf(target), ::geteuid());
        QCOMPARE(entryNamesIn(d), (QSet<QByteArray>{w.name, "cam.jpg"}));
    }
};

QTEST_MAIN(TestFileSystem)
#include "test_file_system.moc"
