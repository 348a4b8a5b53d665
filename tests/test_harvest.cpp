// Choosing each stream's current picture, sweeping older ones into Older,
// and the scratch copies, on stream folders with chosen last-write times.
#include "core/date_time.h"
#include "core/update_context.h"
#include "harvest/once_notices.h"
#include "harvest/pick_file.h"
#include "harvest/stamps.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tqtest;

namespace {

// Zero point for the times in this file. An offset of -10 is 09:59:50, and pick()'s usual clock
// stands at 11:00:00, so pictures laid a few seconds after this are still in the past.
const std::int64_t kTen = utcSeconds(2024, 6, 1, 10, 0, 0); // 10:00:00, in UTC

// Returned as a set, so comparisons do not depend on listing order. Folders are listed too: a
// stream's own "Older" shows up here and has to be taken out before the pictures are compared.
QSet<QByteArray> namesIn(const QByteArray& dir) {
    QSet<QByteArray> names;
    for (const auto& e : tq::fs::listMatching(dir, "*"))
        names.insert(e.name);
    return names;
}

// "name@seconds" relative to 10:00:00; a name ending in "/" is a folder.
void lay(const QByteArray& dir, const QByteArrayList& entries) {
    for (const QByteArray& entry : entries) {
        // The first '@' splits the entry, so a name laid here cannot contain one. "p0.jpg@-3600"
        // becomes p0.jpg, written at 09:00:00.
        const qsizetype at = entry.indexOf('@');
        const QByteArray name = entry.left(at);
        const std::int64_t t = kTen + entry.mid(at + 1).toLongLong();
        if (name.endsWith('/')) {
            QDir().mkpath(QString::fromUtf8(dir + name));
            // Without its trailing slash the path names the folder itself. A file created in the
            // folder later moves this time again, so a test that fills the folder has to set the
            // time once more.
            setMtime(dir + name.chopped(1), t);
        } else {
            // The content carries the file's name, so a test can tell from a copy which picture it
            // came from. The time is set after writing, because writing would reset it.
            writeFile(dir + name, "picture " + name);
            setMtime(dir + name, t);
        }
    }
}

// Counterpart of namesIn() for expected names, so that both sides compare as sets.
QSet<QByteArray> setOf(const QByteArrayList& l) {
    return QSet<QByteArray>(l.begin(), l.end());
}

} // namespace

// Two ways lead into the code under test. pick() calls the picker directly on one folder, with a
// clock of its own; the tests with a HarvestFixture go through an ini file and harvest(), and so
// cover the scratch copies and the stamps as well. The folders are real, because links, locks,
// sockets and last-write times are what is being tested.
class TestHarvest : public QObject {
    Q_OBJECT

    struct Run {
        // The starting values are ones no pick produces, so a test can tell a result that was
        // written from one left alone. A stream without a picture sets the stamp to 0 but leaves
        // the name at "<unchanged>".
        QByteArray chosen{"<unchanged>"};
        TDateTime stamp{-1};
        QStringList posted;
        QByteArray currentFolder{"/elsewhere/"};
    };
    // Qt Test runs the test functions on one object, so this map outlives each of them. Keying by
    // folder keeps them apart, since each test works in a temporary folder of its own.
    QHash<QByteArray, QSet<QByteArray>> m_named; // per folder, what earlier picks named
    // Stands for one update of one stream; calling it again on the same folder is the next update.
    // The stream index is 3, counted from zero: notices about files print it as "Stream 4", the
    // warnings about a missing picture as "Pass number:3".
    Run pick(const QByteArray& dir, std::int64_t now = kTen + 3600) {
        FakeClock clock; // UTC
        clock.utc = now;
        Run run;
        tq::UpdateContext ctx(clock, [&](const QString& m) { run.posted << m; });
        // The first pick of a folder finds no entry here, and operator[] supplies an empty set:
        // nothing has been named yet.
        tq::OnceNotices notices(m_named[dir]);
        tq::pickFileToCopyAndWeedFolder(dir, 3, run.chosen, run.stamp, run.currentFolder, ctx,
                                        notices);
        // Has to follow the pick, which does the counting. The line it posts is therefore the last
        // of the run, and floodOfBadNamesIsCapped relies on that.
        notices.postCountedLeftOut(3, dir, ctx); // as each stream of an update ends
        // Carries the named files over to the next pick. Without this the second pick in
        // chooseAndSweep would post the same lines again and fail.
        m_named[dir] = notices.named();
        return run;
    }

  private slots:
    void chooseAndSweep_data() {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<bool>("older");
        QTest::addColumn<QByteArray>("chosen");
        // What the stream folder holds afterwards, apart from "Older" itself. The next column is
        // what "Older" holds, and it is not compared in the row that has no such folder.
        QTest::addColumn<QByteArrayList>("stay");
        QTest::addColumn<QByteArrayList>("swept");
        QTest::addColumn<QString>("posted"); // %1 the folder
        QTest::newRow("single picture") << QByteArrayList{"a.jpg@0"} << true << QByteArray("a.jpg")
                                        << QByteArrayList{"a.jpg"} << QByteArrayList{} << QString();
        // One second apart, yet on two sides of a two-second stamp step: p1 shows as 10:00:00, p2
        // as 10:00:02.
        QTest::newRow("10:00:02 beats 10:00:01")
            << QByteArrayList{"p1.jpg@1", "p2.jpg@2", "p0.jpg@-3600"} << true
            << QByteArray("p2.jpg") << QByteArrayList{"p2.jpg"}
            << QByteArrayList{"p1.jpg", "p0.jpg"} << QString();
        QTest::newRow("upper-case extensions")
            << QByteArrayList{"A.JPG@-60", "b.Jpg@0"} << true << QByteArray("b.Jpg")
            << QByteArrayList{"b.Jpg"} << QByteArrayList{"A.JPG"} << QString();
        // Both bystanders are older than the chosen picture, so age alone would have swept them.
        // They stay because their names do not end in .jpg; .jpeg does not count.
        QTest::newRow("other files untouched")
            << QByteArrayList{"new.jpg@0", "old.jpg@-10", "notes.txt@-99", "raw.jpeg@-99"} << true
            << QByteArray("new.jpg") << QByteArrayList{"new.jpg", "notes.txt", "raw.jpeg"}
            << QByteArrayList{"old.jpg"} << QString();
        QTest::newRow("no Older folder: chosen, nothing moved, said once")
            << QByteArrayList{"a.jpg@-10", "b.jpg@0"} << false << QByteArray("b.jpg")
            << QByteArrayList{"a.jpg", "b.jpg"} << QByteArrayList{}
            << "Stream 4: %1Older\\ cannot take older pictures (No such file or directory); "
               "they stay where they are";
        // The folder is ten seconds newer than a.jpg, so it would win if its time were allowed to
        // compete.
        QTest::newRow("newest folder named x.jpg is left out")
            << QByteArrayList{"x.jpg/@10", "a.jpg@0", "o.jpg@-9"} << true << QByteArray("a.jpg")
            << QByteArrayList{"x.jpg", "a.jpg"} << QByteArrayList{"o.jpg"}
            << "Stream 4: %1x.jpg is left out (a folder); it stays where it is";
        // Here the folder is older than the chosen picture, so it would be swept if age alone
        // decided. It is named all the same.
        QTest::newRow("older folder named x.jpg stays")
            << QByteArrayList{"x.jpg/@-10", "a.jpg@0"} << true << QByteArray("a.jpg")
            << QByteArrayList{"x.jpg", "a.jpg"} << QByteArrayList{}
            << "Stream 4: %1x.jpg is left out (a folder); it stays where it is";
        // The byte 0xff cannot occur in UTF-8, so this name survives the way from listing to move
        // only as raw bytes. That is why the name columns are QByteArray and not QString.
        QTest::newRow("names with blanks, bytes and a dash")
            << QByteArrayList{"-cam 1 \xff.jpg@-4", "n\xc3\xa9w.jpg@0"} << true
            << QByteArray("n\xc3\xa9w.jpg") << QByteArrayList{"n\xc3\xa9w.jpg"}
            << QByteArrayList{"-cam 1 \xff.jpg"} << QString();
    }
    void chooseAndSweep() {
        QFETCH(QByteArrayList, entries);
        QFETCH(bool, older);
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArrayList, stay);
        QFETCH(QByteArrayList, swept);
        QFETCH(QString, posted);
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/cam/";
        // Declared after tmp and so destroyed before it, while the temporary folder is still
        // there.
        const RemoveTreeAtEnd cleanup(dir);
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir)));
        if (older)
            QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, entries);
        const Run run = pick(dir);
        QCOMPARE(run.chosen, chosen);
        // An empty column means no line at all, which is not the same as a list holding one empty
        // line.
        QCOMPARE(run.posted, posted.isEmpty() ? QStringList()
                                              : QStringList{posted.arg(QString::fromUtf8(dir))});
        // The folder is looked at only after this second pick, so the checks below also show that
        // repeating an update moves nothing further.
        QVERIFY(pick(dir).posted.isEmpty()); // named once, not at every update
        // In the row without an "Older" folder the removal finds nothing and changes nothing.
        QSet<QByteArray> inStream = namesIn(dir);
        inStream.remove("Older");
        QCOMPARE(inStream, setOf(stay));
        if (older)
            QCOMPARE(namesIn(dir + "Older/"), setOf(swept));
        QCOMPARE(run.currentFolder, dir); // where relative paths now resolve
    }

    // The sweep meets a file of the same name in "Older". The newly swept picture has to replace
    // it and keep its own time of 08:00:00, so a plain copy that took the present time would fail
    // here.
    void sweptPictureKeepsItsTimeAndReplacesNamesake() {
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, {"old.jpg@-7200", "new.jpg@0"});
        writeFile(dir + "Older/old.jpg", "stale copy");
        const Run run = pick(dir);
        // The stamp belongs to new.jpg, the picture that stays, not to the one swept in the same
        // run.
        QCOMPARE(run.stamp, tq::encodeDateTime({2024, 6, 1, 10, 0, 0}));
        QCOMPARE(readFile(dir + "Older/old.jpg"), QByteArray("picture old.jpg"));
        QCOMPARE(mtimeOf(dir + "Older/old.jpg"), kTen - 7200);
    }

    // The current picture is the one written last, to the nanosecond; the
    // stamp shown keeps its two-second steps, and the sweep takes every
    // picture written before it, those of its own stamp too.
    void latestWriteWins_data() {
        // Picture i is written as p<i>.jpg, and the chosen and swept columns refer to it by that
        // index.
        QTest::addColumn<QList<std::int64_t>>("seconds"); // from 10:00:00, one per picture
        QTest::addColumn<QList<long>>("nanoseconds");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<TDateTime>("stamp");
        QTest::addColumn<QList<int>>("swept");
        const TDateTime ten = tq::encodeDateTime({2024, 6, 1, 10, 0, 0});
        // The times are 10:00:00.0, 10:00:01.5, 10:00:01.2 and 09:59:58. The first three share the
        // stamp 10:00:00, so comparing stamps could not separate them; the real times put p1 first
        // and the other three in "Older".
        QTest::newRow("same two-second step: both others swept")
            << QList<std::int64_t>{0, 1, 1, -2} << QList<long>{0, 500000000, 200000000, 0} << 1
            << ten << QList<int>{0, 2, 3};
        QTest::newRow("same second, later nanoseconds")
            << QList<std::int64_t>{1, 1, 1} << QList<long>{100, 900, 300} << 1 << ten
            << QList<int>{0, 2};
        // The column counts from 10:00:00 on the test day, so kTen is taken off here and added
        // back when the times are set. Both pictures would show the same 1980 stamp, yet the one
        // from 1978 still beats the one from 1975.
        const std::int64_t y1975 = utcSeconds(1975, 5, 5) - kTen,
                           y1978 = utcSeconds(1978, 8, 8) - kTen;
        QTest::newRow("before 1980: real time orders, stamp held at 1980")
            << QList<std::int64_t>{y1975, y1978} << QList<long>{0, 0} << 1
            << tq::encodeDateTime({1980, 1, 1, 0, 0, 0}) << QList<int>{0};
    }
    void latestWriteWins() {
        QFETCH(QList<std::int64_t>, seconds);
        QFETCH(QList<long>, nanoseconds);
        QFETCH(int, chosen);
        QFETCH(TDateTime, stamp);
        QFETCH(QList<int>, swept);
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        for (int i = 0; i < seconds.size(); ++i) {
            const QByteArray name = "p" + QByteArray::number(i) + ".jpg";
            writeFile(dir + name, "picture " + name);
            // Uses the setter with nanoseconds, because these rows differ within a single second.
            setMtimeNs(dir + name, kTen + seconds[i], nanoseconds[i]);
        }
        const Run run = pick(dir);
        QCOMPARE(run.chosen, "p" + QByteArray::number(chosen) + ".jpg");
        QCOMPARE(run.stamp, stamp);
        QSet<QByteArray> expected;
        for (int i : swept)
            expected.insert("p" + QByteArray::number(i) + ".jpg");
        QCOMPARE(namesIn(dir + "Older/"), expected);
    }

    // With equal times nothing is older than the winner, so the two other tied pictures stay in
    // the stream and only old.jpg is swept.
    void exactTieKeepsFirstListed() {
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, {"t1.jpg@1", "t2.jpg@1", "t3.jpg@1", "old.jpg@-2"});
        const Run run = pick(dir);
        // The expected winner is read from the listing and not written as t1.jpg, so the test does
        // not depend on the order in which a folder is listed. The wider pattern would be wrong
        // after a change that left old.jpg in place, hence "t*.jpg".
        QCOMPARE(run.chosen, tq::fs::listMatching(dir, "t*.jpg").front().name);
        QCOMPARE(namesIn(dir + "Older/"), QSet<QByteArray>{"old.jpg"});
    }

    void streamWithoutPicture_data() {
        // An empty folder and a missing one differ in their warning but must give the same result:
        // stamp 0 and no name.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty folder")
            << true
            << "Warning (not fatal) Can't find anything to match *.jpgin the relevant "
               "source directory. Others may exist, be being harvested. (Pass number:3";
        QTest::newRow("missing folder")
            << false
            << "Warning (not fatal) Can't find %1 which is supposed to be one of source "
               "directories. Others may exist, be being harvested. (Pass number:3";
    }
    void streamWithoutPicture() {
        QFETCH(bool, exists);
        QFETCH(QString, warning);
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/cam/";
        if (exists)
            QVERIFY(QDir().mkpath(QString::fromUtf8(dir)));
        const Run run = pick(dir);
        // arg() is called only where the text has a %1, since Qt prints a warning of its own when
        // there is no marker to replace.
        QCOMPARE(
            run.posted,
            QStringList{warning.contains("%1") ? warning.arg(QString::fromUtf8(dir)) : warning});
        // Zero is how a stream reports that it has no picture; copyFiles sees the same value
        // arrive in the stamps.
        QCOMPARE(run.stamp, 0.0);
        QCOMPARE(run.chosen, QByteArray("<unchanged>"));
    }

    // The lock has to belong to another process, because record locks taken with fcntl never
    // conflict within the process that holds them. Hence the fork.
    void pictureBeingWrittenIsNeitherSweptNorPublished() {
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, {"stalled.jpg@-20", "current.jpg@0"});
        // The child writes one byte here once it has tried to lock both files. Without that wait
        // the pick could run before the locks are in place.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t writer = ::fork();
        if (writer == 0) { // an upload that holds both files open and write-locked
            for (const char* name : {"stalled.jpg", "current.jpg"}) {
                const int fd = ::open((dir + name).constData(), O_WRONLY | O_APPEND);
                // Start and length stay zero, which for a record lock means the whole file,
                // however far it grows.
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                ::fcntl(fd, F_SETLK, &fl);
            }
            (void)!::write(ready[1], "x", 1);
            // The locks vanish when their process ends, so the child waits here until it is
            // killed. The endless loop also keeps it from running on into the rest of the test.
            for (;;)
                ::pause();
        }
        char c;
        (void)!::read(ready[0], &c, 1);
        // The pick and the copy both run while the writer is alive. Their results are checked only
        // after it has been killed: a failing QCOMPARE returns at once and would leave the child
        // behind.
        const Run run = pick(dir, kTen + 10);
        const bool copied = tq::fs::copyFile(dir + run.chosen, dir + "Older/TmpImg01.jpg",
                                             tq::utcFromSeconds(kTen + 10))
                                .ok();
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        // A locked picture is still chosen; it is the copy that refuses it. The empty "Older"
        // below shows both that stalled.jpg was not swept and that the refused copy left no
        // TmpImg01.jpg.
        QCOMPARE(run.chosen, QByteArray("current.jpg"));
        QVERIFY(!copied);
        QVERIFY(namesIn(dir + "Older/").isEmpty());
        QCOMPARE(readFile(dir + "stalled.jpg"), QByteArray("picture stalled.jpg"));
        // Killing the writer released its locks, so the same pick at the same clock time now
        // sweeps stalled.jpg.
        pick(dir, kTen + 10); // the upload ended: swept at the next update
        QCOMPARE(namesIn(dir + "Older/"), QSet<QByteArray>{"stalled.jpg"});
    }

    // Three streams, the middle one missing; the scratch folder as set.
    void copyFiles_data() {
        // As the ini file has it: the subfolder is put in front of the file name as plain text,
        // with or without a separator.
        QTest::addColumn<QByteArray>("scratch");
        QTest::addColumn<bool>("scratchExists");
        QTest::addColumn<QByteArray>(
            "scratchPrefix"); // where TmpImgNN.jpg lands, or "" for nowhere
        QTest::newRow("Images/") << QByteArray("Images/") << true << QByteArray("web/Images/");
        // "web/Images" followed by "TmpImg01.jpg" gives web/ImagesTmpImg01.jpg, a file beside the
        // page. No Images folder is made for this row, and none is needed.
        QTest::newRow("Images without separator")
            << QByteArray("Images") << true << QByteArray("web/Images");
        QTest::newRow("empty: beside the page") << QByteArray("") << true << QByteArray("web/");
        QTest::newRow("missing scratch folder") << QByteArray("Gone/") << false << QByteArray();
    }
    void copyFiles() {
        QFETCH(QByteArray, scratch);
        QFETCH(bool, scratchExists);
        QFETCH(QByteArray, scratchPrefix);
        HarvestFixture f;
        const QByteArray d = f.dir();
        for (const char* cam : {"s/cam1/Older", "s/cam3/Older", "web"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + cam)));
        if (scratchExists && scratch == "Images/")
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + "web/Images")));
        lay(d + "s/cam1/", {"a.jpg@-10", "b.jpg@0"});
        lay(d + "s/cam3/", {"c.jpg@4"});
        // Lies where the second stream's copy would go, to show that a stream without a picture
        // leaves it alone. In the row without a scratch folder it becomes web/xTmpImg02.jpg, the
        // one file expected in web/ at the end.
        const QByteArray old2 =
            d + (scratchPrefix.isEmpty() ? QByteArray("web/x") : scratchPrefix) + "TmpImg02.jpg";
        writeFile(old2, "picture of an earlier update");
        // The three paths end in three ways: nothing, a slash and a backslash. All must lead to
        // folders under the root, while the messages checked below keep the backslash of cam3 as
        // it was typed.
        f.writeIni("[Misc]\r\nHow many images=3\r\n[Destinations]\r\nFull drive path and name for "
                   "output file=" +
                   d + "web/page.htm\r\nSubfolder for scratch copies of images=" + scratch +
                   "\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + d +
                   "s\r\nPath  1=cam1\r\nPath  2=cam2/\r\nPath  3=cam3\\\r\n");
        f.load();
        // A value that no picture here has as its stamp, so the entries the harvest did not write
        // can be recognised.
        f.state.stamps.fill(42);
        // The argument is the index of the last stream, not a count: 2 harvests streams 0, 1 and
        // 2.
        f.harvest(2);
        // Without a scratch copy the stamps stay those of the copies there were.
        const bool copied = !scratchPrefix.isEmpty();
        QCOMPARE(f.state.stamps[0], copied ? tq::encodeDateTime({2024, 6, 1, 10, 0, 0}) : 42.0);
        // A missing stream is reset to 0 in each row, even where there is no scratch folder; only
        // a picture that was found but not copied keeps its earlier stamp.
        QCOMPARE(f.state.stamps[1], 0.0);
        // c.jpg was written at 10:00:04, an even second, so the two-second steps leave it as it
        // is.
        QCOMPARE(f.state.stamps[2], copied ? tq::encodeDateTime({2024, 6, 1, 10, 0, 4}) : 42.0);
        QCOMPARE(f.state.stamps[3], 42.0); // beyond the streams harvested
        QStringList lines, unpublished;
        // Separates the lines about a picture that could not be copied from those about a stream
        // that has none.
        for (const QString& line : f.lines())
            (line.contains(QStringLiteral(":Stream ")) ? unpublished : lines) << line;
        // Two and not three: cam2 offers no picture, so there is nothing of it to publish.
        QCOMPARE(unpublished.size(), copied ? 0 : 2);
        for (const QString& line : unpublished)
            QVERIFY2(line.contains(QStringLiteral("cam1/b.jpg is not published (No such file or "
                                                  "directory)")) ||
                         line.contains(QStringLiteral("cam3\\c.jpg is not published (No such file "
                                                      "or directory)")),
                     qPrintable(line));
        // Both remaining lines concern the missing cam2, whose index counted from zero is the 1 in
        // "Pass number:1".
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(
            QStringLiteral(":PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?")));
        QVERIFY(lines[1].contains(QString::fromUtf8("Can't find " + d + "s/cam2/ which")));
        QVERIFY(lines[1].endsWith(QStringLiteral("(Pass number:1")));
        // The sweep does not wait for the copy: a.jpg is moved even where b.jpg could not be
        // published.
        QCOMPARE(namesIn(d + "s/cam1/Older/"), QSet<QByteArray>{"a.jpg"}); // swept in every case
        if (scratchPrefix.isEmpty()) {
            QCOMPARE(namesIn(d + "web/"), QSet<QByteArray>{"xTmpImg02.jpg"}); // nothing written
            return;
        }
        QCOMPARE(readFile(d + scratchPrefix + "TmpImg01.jpg"), QByteArray("picture b.jpg"));
        // The stamp of this stream went to 0, but the copy from an earlier update is neither
        // deleted nor overwritten.
        QCOMPARE(readFile(old2), QByteArray("picture of an earlier update"));
        QCOMPARE(readFile(d + scratchPrefix + "TmpImg03.jpg"), QByteArray("picture c.jpg"));
    }

    void oneStreamTouchesOnlyStreamZero() {
        HarvestFixture f;
        const QByteArray d = f.dir();
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "cam/Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "web/Images")));
        lay(d + "cam/", {"only.jpg@0"});
        // With an empty root the stream's path is used as the full path it is. No scratch
        // subfolder is named either, and the copy is expected in web/Images/ all the same.
        f.writeIni(
            "[Misc]\r\nHow many images=1\r\n[Destinations]\r\nFull drive path and name for output "
            "file=" +
            d +
            "web/p.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=\r\nPath  1=" +
            d + "cam/\r\n");
        f.load();
        f.state.stamps.fill(42);
        f.harvest(0);
        f.harvest(0); // the same picture twice: same stamp, same copy
        QCOMPARE(f.state.stamps[0], tq::encodeDateTime({2024, 6, 1, 10, 0, 0}));
        // The bound is inclusive: index kMaxArr is a valid entry of the stamps.
        for (int i = 1; i <= kMaxArr; ++i)
            QCOMPARE(f.state.stamps[i], 42.0);
        QCOMPARE(namesIn(d + "web/Images/"), QSet<QByteArray>{"TmpImg01.jpg"});
        QCOMPARE(readFile(d + "web/Images/TmpImg01.jpg"), QByteArray("picture only.jpg"));
        QVERIFY(f.lines().isEmpty());
    }

    // The Messages window is the whole record: a stream without a picture
    // says why at every update, where the service's journal says it once. A
    // folder that is there is merely empty: no bad folder spec.
    void messagesKeepRepeatedWarnings() {
        HarvestFixture f;
        const QByteArray d = f.dir();
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "cam/Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "web/Images")));
        f.writeIni(
            "[Misc]\r\nHow many images=1\r\n[Destinations]\r\nFull drive path and name for output "
            "file=" +
            d +
            "web/p.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=\r\nPath  1=" +
            d + "cam/\r\n");
        f.load();
        for (int update = 0; update < 3; ++update)
            f.harvest(0);
        const QStringList lines = f.lines();
        // Three updates give three lines, and the next check finds all three to be this warning.
        // So no "Bad folder spec" line came with them, unlike for the missing folder in copyFiles.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.filter(QStringLiteral("Can't find anything to match")).size(), 3);
    }

    // Whatever else is named like a picture stays where it is, is named once,
    // and neither blanks nor pins the stream.
    void onlyRealPicturesCompete_data() {
        QTest::addColumn<QString>("kind");
        // Besides a reason and the empty text there is a third value: "-" means left out without a
        // line.
        QTest::addColumn<QString>("why"); // empty: it is a picture and wins
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("socket") << "socket"
                                << "not a regular file";
        // A link is judged by what it leads to, so this one counts as the device behind it.
        QTest::newRow("link to a device") << "device"
                                          << "not a regular file";
        QTest::newRow("link to a folder") << "folderlink"
                                          << "a folder";
        QTest::newRow("dangling link") << "dangling"
                                       << "a link to nothing";
        QTest::newRow("zero bytes") << "empty"
                                    << "empty";
        // The same empty file as in the row before; only its age differs, one second against
        // almost an hour.
        QTest::newRow("zero bytes, an upload just begun: left out unnamed") << "starting"
                                                                            << "-";
        QTest::newRow("dated 2200") << "2200"
                                    << "dated more than a day ahead of the clock";
        QTest::newRow("link to a picture counts") << "filelink"
                                                  << "";
        // One hour inside the limit that the row dated 2200 breaks, so a sender whose clock runs
        // somewhat ahead still gets its pictures shown.
        QTest::newRow("dated 23 hours ahead counts") << "ahead"
                                                     << "";
    }
    void onlyRealPicturesCompete() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, {"a.jpg@-10", "b.jpg@0", "target/@0"});
        writeFile(dir + "target/pic", "picture elsewhere");
        const QByteArray x = dir + "x.jpg";
        // The clock stands at 11:00:00 and x.jpg is dated 10:00:10, later than b.jpg. If it were
        // let into the comparison it would win, which makes leaving it out visible.
        const std::int64_t now = kTen + 3600, newest = kTen + 10;
        if (kind == "fifo")
            QVERIFY(::mkfifo(x.constData(), 0644) == 0);
        if (kind == "socket") {
            const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path is a short fixed array. Strictly less leaves room for the closing zero that
            // the initialised structure already holds.
            QVERIFY(size_t(x.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, x.constData(), size_t(x.size()));
            // Binding creates the socket file, and closing the descriptor does not remove it.
            QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
            ::close(sock);
        }
        if (kind == "device")
            QVERIFY(::symlink("/dev/null", x.constData()) == 0);
        if (kind == "folderlink") {
            QVERIFY(::symlink((dir + "target").constData(), x.constData()) == 0);
            // Writing pic into the folder moved its time, so it is set again here to make the
            // link's target the newest entry.
            setMtime(dir + "target", newest);
        }
        if (kind == "dangling")
            QVERIFY(::symlink((dir + "gone").constData(), x.constData()) == 0);
        if (kind == "filelink") {
            QVERIFY(::symlink((dir + "target/pic").constData(), x.constData()) == 0);
            setMtime(dir + "target/pic", newest);
        }
        if (kind == "empty" || kind == "starting")
            writeFile(x, "");
        if (kind == "2200" || kind == "ahead")
            writeFile(x, "picture x.jpg");
        // The links to a folder and to a picture had the time set on their targets above, and the
        // device is left out so that /dev/null is not touched.
        if (kind != "folderlink" && kind != "filelink" && kind != "device")
            setMtimeNs(x,
                       kind == "2200"       ? utcSeconds(2200, 1, 1)
                       : kind == "ahead"    ? now + 23 * 3600
                       : kind == "starting" ? now - 1
                                            : newest,
                       0);
        const Run run = pick(dir, now);
        if (why.isEmpty()) {
            QCOMPARE(run.chosen, QByteArray("x.jpg"));
            QVERIFY(run.posted.isEmpty());
            // When x.jpg counts it is the newest, so b.jpg, the winner of the other rows, is swept
            // along with a.jpg.
            QCOMPARE(namesIn(dir + "Older/"), (QSet<QByteArray>{"a.jpg", "b.jpg"}));
            return;
        }
        // b.jpg is the newest real picture at 10:00:00. It stays in the stream, and only a.jpg
        // before it is swept.
        QCOMPARE(run.chosen, QByteArray("b.jpg"));
        QCOMPARE(run.stamp, tq::encodeDateTime({2024, 6, 1, 10, 0, 0}));
        if (why == "-")
            QVERIFY(run.posted.isEmpty());
        else
            QCOMPARE(run.posted,
                     QStringList{QStringLiteral("Stream 4: %1x.jpg is left out (%2); it "
                                                "stays where it is")
                                     .arg(QString::fromUtf8(dir), why)});
        QCOMPARE(namesIn(dir + "Older/"), QSet<QByteArray>{"a.jpg"});
        QVERIFY(namesIn(dir).contains("x.jpg"));
        // A new picture still takes over at the next update; x.jpg is not named again.
        lay(dir, {"c.jpg@20"});
        // c.jpg is dated 10:00:20. In the row dated 2200 it could never win if x.jpg competed, and
        // the stream would be stuck for good.
        const Run next = pick(dir, now);
        QCOMPARE(next.chosen, QByteArray("c.jpg"));
        QVERIFY(next.posted.isEmpty());
        QCOMPARE(namesIn(dir + "Older/"), (QSet<QByteArray>{"a.jpg", "b.jpg"}));
        QVERIFY(namesIn(dir).contains("x.jpg"));
    }

    // A folder full of bad names: the first few are named, one line counts
    // the rest exactly, and the next update names only new ones, capped the
    // same. The Messages window and the journal get these lines.
    void floodOfBadNamesIsCapped_data() {
        QTest::addColumn<int>("bad");
        QTest::addColumn<QString>("counted"); // %1: the folder; empty: no such line
        QTest::newRow("none") << 0 << QString();
        // The limit itself: with exactly this many, each gets its own line and there is nothing
        // left to count.
        QTest::newRow("as many as are named") << tq::kNamesPerUpdate << QString();
        QTest::newRow("one more")
            << tq::kNamesPerUpdate + 1
            << "Stream 4: and 1 more name in %1 is left out; it stays where it is";
        // 30000 less the 5 that are named leaves 29995. The number is written out, so it has to
        // change along with kNamesPerUpdate.
        QTest::newRow("thirty thousand")
            << 30000
            << "Stream 4: and 29995 more names in %1 are left out; they stay where they are";
    }
    void floodOfBadNamesIsCapped() {
        QFETCH(int, bad);
        QFETCH(QString, counted);
        QTemporaryDir tmp;
        const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(dir + "Older")));
        lay(dir, {"b.jpg@0"});
        // A failing QVERIFY or QCOMPARE inside a lambda leaves only the lambda. The test therefore
        // asks currentTestFailed() after each round and stops there itself.
        const auto addBad = [&dir](int from, int count) {
            for (int i = from; i < from + count; ++i)
                QVERIFY(::mkdir((dir + "bad" + QByteArray::number(i) + ".jpg").constData(), 0755) ==
                        0);
        };
        const auto check = [&dir](const Run& run, int named, const QString& countLine) {
            QCOMPARE(run.chosen, QByteArray("b.jpg"));
            const QString leftOut = QStringLiteral("Stream 4: %1bad").arg(QString::fromUtf8(dir));
            // Counts the lines that name a file without asking which ones, since that depends on
            // the listing order. The folder is escaped because its path may hold characters with a
            // meaning in a pattern.
            QCOMPARE(run.posted
                         .filter(QRegularExpression(
                             "^" + QRegularExpression::escape(leftOut) +
                             "[0-9]+\\.jpg is left out \\(a folder\\); it stays where it is$"))
                         .size(),
                     named);
            if (countLine.isEmpty()) {
                QCOMPARE(run.posted.size(), named);
            } else {
                // One line more than the names, and it comes last. Together with the count above,
                // this rules out lines of another kind.
                QCOMPARE(run.posted.size(), named + 1);
                QCOMPARE(run.posted.last(), countLine.arg(QString::fromUtf8(dir)));
            }
        };
        addBad(0, bad);
        // For 0, 5, 6 and 30000 bad names this expects 0, 5, 5 and 5 lines that name one.
        check(pick(dir), std::min(bad, tq::kNamesPerUpdate), counted);
        if (QTest::currentTestFailed())
            return;
        // Seven new ones: those held back are not named now, the cap is anew.
        addBad(bad, tq::kNamesPerUpdate + 2);
        // Of the seven new names five are named and two counted, in each row alike. After thirty
        // thousand the count is still 2, so names held back earlier are remembered as dealt with
        // and not counted twice.
        check(pick(dir), tq::kNamesPerUpdate,
              "Stream 4: and 2 more names in %1 are left out; they stay where they are");
        if (QTest::currentTestFailed())
            return;
        // Nothing is new at the third update, and the two names that were only counted before do
        // not come up now.
        QVERIFY(pick(dir).posted.isEmpty());
    }

    // The page never pairs a stamp with another picture: when the current
    // picture cannot be copied, the stamp stays that of the copy there is,
    // and one line says which file and why.
    void stampStaysWithItsPicture_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("half written, writer paused 5 s") << "paused"
                                                         << "still being written";
        // A limit on file size stands in for a full disk: the write fails part of the way through,
        // here with the text for EFBIG.
        QTest::newRow("disk full") << "full"
                                   << "File too large";
        QTest::newRow("scratch folder missing") << "noscratch"
                                                << "No such file or directory";
        QTest::newRow("scratch folder is a file") << "scratchfile"
                                                  << "Not a directory";
    }
    void stampStaysWithItsPicture() {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        HarvestFixture f;
        const QByteArray d = f.dir(), cam = d + "cam/", images = d + "web/Images/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(cam + "Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(images)));
        // Both are far larger than the 4096 bytes allowed in the "full" row, so that copy cannot
        // fit by chance. The two differ, so a comparison shows which one is published.
        const QByteArray first = jpegBytes(20000, 1), second = jpegBytes(30000, 2);
        writeFile(cam + "first.jpg", first);
        setMtime(cam + "first.jpg", kTen);
        f.writeIni("[Misc]\r\nHow many images=1\r\n[Destinations]\r\nFull drive path and name for "
                   "output file=" +
                   d +
                   "web/p.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=\r\n"
                   "Path  1=" +
                   cam + "\r\n");
        f.load();
        // An undisturbed update first, so that there is a copy and a stamp for the fault to leave
        // as they are.
        f.harvest(0);
        const TDateTime firstStamp = tq::encodeDateTime({2024, 6, 1, 10, 0, 0});
        QCOMPARE(f.state.stamps[0], firstStamp);
        QCOMPARE(readFile(images + "TmpImg01.jpg"), first);

        const std::int64_t now = f.clock.utc;
        // Half of the 30000 bytes for the paused writer; in the other rows the picture is whole
        // and the fault lies with the destination.
        writeFile(cam + "second.jpg", fault == "paused" ? second.left(15000) : second);
        setMtime(cam + "second.jpg", now - 5);
        if (fault == "noscratch" || fault == "scratchfile")
            QVERIFY(QDir(QString::fromUtf8(images)).removeRecursively());
        if (fault == "scratchfile")
            writeFile(d + "web/Images", "a file");
        // The present limit is kept and put back before the first check, as a failing check
        // returns at once and would leave the small limit to the tests that follow.
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        if (fault == "full") {
            struct rlimit small = old;
            // Only the soft limit is lowered. A process may raise that again up to its hard limit
            // without special rights. SIGXFSZ has to be ignored as well, since by default it ends
            // the process instead of letting the write fail.
            small.rlim_cur = 4096;
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        f.harvest(0);
        f.harvest(0); // named once
        ::setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(f.state.stamps[0], firstStamp);
        // In the two other rows the scratch folder is gone and there is no copy to compare. With
        // the disk full, the intact first picture shows that a copy broken off half-way does not
        // damage the one it was to replace.
        if (fault == "paused" || fault == "full")
            QCOMPARE(readFile(images + "TmpImg01.jpg"), first);
        const QStringList lines = f.lines();
        // One line for the two updates with the fault, and none for the first, which went well.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QStringLiteral(":Stream 1: %1second.jpg is not published (%2); "
                                                  "the page keeps the picture it showed")
                                       .arg(QString::fromUtf8(cam), why)),
                 qPrintable(lines[0]));

        // Mended: the new picture and its stamp go out together.
        if (fault == "paused") {
            writeFile(cam + "second.jpg", second);
            setMtime(cam + "second.jpg", now - 1);
        }
        // A file in the folder's place has to go before the folder can be made. Where nothing is
        // there, unlink fails and that does no harm.
        if (fault == "noscratch" || fault == "scratchfile") {
            ::unlink((d + "web/Images").constData());
            QVERIFY(QDir().mkpath(QString::fromUtf8(images)));
        }
        f.harvest(0);
        QCOMPARE(readFile(images + "TmpImg01.jpg"), second);
        // The expected stamp is worked out from the file's own time, because this picture is dated
        // by the fixture's clock and not from kTen.
        QCOMPARE(f.state.stamps[0], tq::stampFromFileTime(mtimeOf(cam + "second.jpg"), 0));
        // Still the one line from before: the recovery itself is not announced.
        QCOMPARE(f.lines().size(), 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it; without that the program would not link.
QTEST_MAIN(TestHarvest)
#include "test_harvest.moc"
