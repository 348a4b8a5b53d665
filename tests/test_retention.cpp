// Keeping Older bounded: each rule alone and together, what is never
// deleted, a backlog over several updates, pictures moved in by the same
// update, free space on a real small file system, and an unprivileged run.
#include "core/date_texts.h"
#include "core/update_context.h"
#include "engine/update.h"
#include "platform/file_system.h"
#include "platform/free_space.h"
#include "retention/retention.h"
#include "settings/load_settings.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tqtest;

namespace {

const std::int64_t kNow = utcSeconds(2024, 6, 10, 12, 0, 0);
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kKB = 1024;

// "name@age" or "name@age#bytes": a picture whose last write is `age`
// seconds before kNow (suffix d for days); a name ending in "/" is a folder.
void lay(const QByteArray& dir, const QByteArrayList& entries) {
    for (const QByteArray& entry : entries) {
        const qsizetype at = entry.indexOf('@');
        const qsizetype hash = entry.indexOf('#');
        const QByteArray name = entry.left(at);
        QByteArray age = entry.mid(at + 1, hash < 0 ? -1 : hash - at - 1);
        const std::int64_t seconds =
            age.endsWith('d') ? age.chopped(1).toLongLong() * kDay : age.toLongLong();
        const std::int64_t bytes = hash < 0 ? 1000 : entry.mid(hash + 1).toLongLong();
        if (name.endsWith('/')) {
            QDir().mkpath(QString::fromUtf8(dir + name));
            setMtime(dir + name.chopped(1), kNow - seconds);
        } else {
            writeFile(dir + name, QByteArray(bytes, 'j'));
            setMtime(dir + name, kNow - seconds);
        }
    }
}

// Someone else changed the folder, at a time of its own: our last change
// may have been in the same clock tick.
void changedByOthers(const QByteArray& dir) {
    static std::int64_t step = 0;
    setMtime(dir.chopped(1), kNow - ++step);
}

QSet<QByteArray> namesIn(const QByteArray& dir) {
    QSet<QByteArray> names;
    for (const QString& n : QDir(QString::fromUtf8(dir))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        names.insert(n.toUtf8());
    return names;
}

std::int64_t bytesIn(const QByteArray& dir) {
    std::int64_t total = 0;
    for (const QFileInfo& f : QDir(QString::fromUtf8(dir)).entryInfoList(QDir::Files))
        total += f.size();
    return total;
}

QSet<QByteArray> setOf(const QByteArrayList& l) {
    return QSet<QByteArray>(l.begin(), l.end());
}

// Streams cam1 ... camN under `d`, each with Older and one current picture,
// the page in d/web/.
struct Workspace {
    QByteArray d;
    int streams;
    tq::Settings settings;
    tq::UpdateState state;
    FakeClock clock;
    tq::RegionalSettings regional;
    QStringList posted;
    QStringList warnings; // of the lines posted, those at warning level

    Workspace(const QByteArray& dir, int n, tq::RetentionSettings rules) : d(dir), streams(n) {
        QDir().mkpath(QString::fromUtf8(d + "web/Images"));
        settings.values.outputPath = d + "web/page.htm";
        settings.outputFolder = d + "web/";
        settings.values.dataRoot = "";
        settings.streams = n;
        settings.retention = rules;
        for (int i = 0; i < n; ++i) {
            settings.values.streamFolders[size_t(i)] = stream(i);
            QDir().mkpath(QString::fromUtf8(older(i)));
            lay(stream(i), {"current.jpg@5"}); // settled: no writer at work
        }
        state.currentFolder = d;
        clock.utc = kNow;
    }
    QByteArray stream(int i) const { return d + "cam" + QByteArray::number(i + 1) + "/"; }
    QByteArray older(int i) const { return stream(i) + "Older/"; }
    // One update; the lines it posted.
    QStringList update() {
        QStringList lines;
        tq::UpdateContext ctx(
            clock,
            [&](const QString& m) {
                lines << m;
                warnings << m;
            },
            [&](const QString& m) { lines << m; });
        tq::UpdateResult r = tq::runUpdate(settings, state, regional, ctx);
        if (r.error)
            lines << "error: " + *r.error;
        state = r.state;
        posted += lines;
        return lines;
    }
};

tq::RetentionSettings keep(std::int64_t days, std::int64_t perStream, std::int64_t free) {
    tq::RetentionSettings r;
    r.daysToKeep = days;
    r.megabytesPerStream = perStream;
    r.megabytesFree = free;
    return r;
}

// The file system as the free-space rule sees it: `capacity` bytes, less
// what the Older folders hold.
tq::FreeSpaceProbe fakeDisk(const Workspace& w, std::int64_t capacity) {
    return [&w, capacity](const QByteArray&) -> tq::Result<std::uint64_t> {
        std::int64_t used = 0;
        for (int i = 0; i < w.streams; ++i)
            used += bytesIn(w.older(i));
        return std::uint64_t(std::max<std::int64_t>(0, capacity - used));
    };
}

// Opens of a stream folder and of the folders in it, as inotify tells them.
class FolderOpens {
  public:
    explicit FolderOpens(const QByteArray& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.constData(), IN_OPEN | IN_ONLYDIR);
    }
    ~FolderOpens() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;
    bool watching() const { return m_fd >= 0; }
    // The opens since the last call, by name ("" for the folder itself); an
    // open is told while the call that opens returns, so none is missed.
    QMap<QByteArray, int> take() {
        QMap<QByteArray, int> opens;
        alignas(inotify_event) char buf[65536];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if ((e->mask & IN_OPEN) && (e->mask & IN_ISDIR))
                    ++opens[QByteArray(e->name, qsizetype(::strnlen(e->name, e->len)))];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens;
    }

  private:
    int m_fd;
};

} // namespace

class TestRetention : public QObject {
    Q_OBJECT
  private slots:
    // Two streams; a table of what each Older holds and what stays.
    void rules_data() {
        QTest::addColumn<tq::RetentionSettings>("rule");
        QTest::addColumn<qint64>("capacity"); // of the fake disk, for the free-space rule
        QTest::addColumn<QByteArrayList>("older1");
        QTest::addColumn<QByteArrayList>("older2");
        QTest::addColumn<QByteArrayList>("stay1");
        QTest::addColumn<QByteArrayList>("stay2");
        const qint64 noDisk = 1LL << 40;
        QTest::newRow("age: more than 2 days of 24 h")
            << keep(2, 0, 0) << noDisk
            << QByteArrayList{"a.jpg@3d", "b.jpg@172801", "c.jpg@172800", "d.jpg@1d"}
            << QByteArrayList{"e.JPG@30d", "f.jpg@0"} << QByteArrayList{"c.jpg", "d.jpg"}
            << QByteArrayList{"f.jpg"};
        QTest::newRow("age: nothing due")
            << keep(7, 0, 0) << noDisk << QByteArrayList{"a.jpg@6d", "b.jpg@1"} << QByteArrayList{}
            << QByteArrayList{"a.jpg", "b.jpg"} << QByteArrayList{};
        QTest::newRow("size: oldest go until 1 MB fits")
            << keep(0, 1, 0) << noDisk
            << QByteArrayList{"a.jpg@40#409600", "b.jpg@30#409600", "c.jpg@20#409600",
                              "d.jpg@10#409600"}
            << QByteArrayList{"e.jpg@50#409600", "f.jpg@5#409600"}
            << QByteArrayList{"c.jpg", "d.jpg"} << QByteArrayList{"e.jpg", "f.jpg"};
        QTest::newRow("size: exactly 1 MB stays")
            << keep(0, 1, 0) << noDisk
            << QByteArrayList{"a.jpg@40#262144", "b.jpg@30#262144", "c.jpg@20#262144",
                              "d.jpg@10#262144"}
            << QByteArrayList{} << QByteArrayList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}
            << QByteArrayList{};
        QTest::newRow("free: oldest first across both folders")
            << keep(0, 0, 1) << qint64(1048576 + 300 * kKB)
            << QByteArrayList{"a.jpg@50#102400", "b.jpg@30#102400", "c.jpg@10#102400"}
            << QByteArrayList{"d.jpg@40#102400", "e.jpg@20#102400", "f.jpg@5#102400"}
            << QByteArrayList{"c.jpg"} << QByteArrayList{"e.jpg", "f.jpg"};
        QTest::newRow("free: enough already")
            << keep(0, 0, 1) << qint64(2 * 1048576) << QByteArrayList{"a.jpg@50#102400"}
            << QByteArrayList{"b.jpg@40#102400"} << QByteArrayList{"a.jpg"}
            << QByteArrayList{"b.jpg"};
        QTest::newRow("free: everything goes, still short")
            << keep(0, 0, 5) << qint64(1048576) << QByteArrayList{"a.jpg@50#102400"}
            << QByteArrayList{"b.jpg@40#102400"} << QByteArrayList{} << QByteArrayList{};
        QTest::newRow("all three: age, then size, then free space")
            << keep(1, 1, 1) << qint64(1048576 + 1100 * kKB)
            << QByteArrayList{"old.jpg@2d#1000", "s1.jpg@500#409600", "s2.jpg@400#409600",
                              "s3.jpg@300#409600", "s4.jpg@200#409600"}
            << QByteArrayList{"t1.jpg@450#204800", "t2.jpg@100#204800"}
            // age takes old.jpg, size s1 and s2; 1,200 KB are then used of
            // 2,124 KB: t1, the oldest of both, goes for 1 MB free.
            << QByteArrayList{"s3.jpg", "s4.jpg"} << QByteArrayList{"t2.jpg"};
    }
    void rules() {
        QFETCH(tq::RetentionSettings, rule);
        QFETCH(qint64, capacity);
        QFETCH(QByteArrayList, older1);
        QFETCH(QByteArrayList, older2);
        QFETCH(QByteArrayList, stay1);
        QFETCH(QByteArrayList, stay2);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 2, rule);
        w.state.retention = std::make_shared<tq::Retention>(fakeDisk(w, capacity));
        lay(w.older(0), older1);
        lay(w.older(1), older2);
        const QStringList lines = w.update();
        QCOMPARE(namesIn(w.older(0)), setOf(stay1));
        QCOMPARE(namesIn(w.older(1)), setOf(stay2));
        // One line for each stream that lost something, none for the others.
        int expectedLines = 0;
        for (int s = 0; s < 2; ++s) {
            const QByteArrayList& before = s == 0 ? older1 : older2;
            const qsizetype gone = before.size() - (s == 0 ? stay1 : stay2).size();
            if (gone == 0)
                continue;
            ++expectedLines;
            const QString start =
                gone == 1
                    ? QStringLiteral("Stream %1: deleted 1 old picture (").arg(s + 1)
                    : QStringLiteral("Stream %1: deleted %2 old pictures (").arg(s + 1).arg(gone);
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(start); }),
                     qPrintable(lines.join('\n')));
        }
        QCOMPARE(lines.size(), expectedLines);
        QCOMPARE(w.warnings, QStringList());                          // routine: notices
        QCOMPARE(readFile(w.stream(0) + "current.jpg").size(), 1000); // the stream's own picture
        QVERIFY(tq::fs::fileExists(w.d + "web/page.htm"));
    }

    void messageNamesStreamCountMegabytesAndOldestLeft() {
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(1, 0, 0));
        w.clock.offset = 3600; // the oldest left shows in local time
        lay(w.older(0), {"a.jpg@3d#1048576", "b.jpg@2d#524288", "c.jpg@7200"});
        const QStringList lines = w.update();
        QCOMPARE(
            lines,
            QStringList{
                QStringLiteral("Stream 1: deleted 2 old pictures (1.5 MB) from %1Older; the oldest "
                               "left is from 6/10/24 11:00:00")
                    .arg(QString::fromUtf8(w.stream(0)))});
        lay(w.older(0), {"d.jpg@5d"});
        changedByOthers(w.older(0));
        w.clock.utc += kDay; // c.jpg is due too
        QCOMPARE(w.update(), QStringList{QStringLiteral("Stream 1: deleted 2 old pictures (0.0 "
                                                        "MB) from %1Older; none is left")
                                             .arg(QString::fromUtf8(w.stream(0)))});
    }

    // Only regular "*.jpg" files directly inside Older ever go.
    void othersAreNeverTouched() {
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        Workspace w(d, 1, keep(1, 1, 1));
        w.state.retention = std::make_shared<tq::Retention>(fakeDisk(w, 0)); // a full disk
        lay(d, {"elsewhere.jpg@9d#2000000"});
        lay(w.older(0),
            {"sub.jpg/@9d", "notes.txt@9d#2000000", "raw.jpeg@9d", "pic.jpg@9d", "pic.JpG@9d"});
        lay(w.older(0) + "sub.jpg/", {"inner.jpg@9d"});
        QVERIFY(::symlink((d + "elsewhere.jpg").constData(),
                          (w.older(0) + "link.jpg").constData()) == 0);
        QVERIFY(::symlink("gone.jpg", (w.older(0) + "dangling.jpg").constData()) == 0);
        lay(w.stream(0), {"current.jpg@9d"}); // the stream's own picture, old too
        const QStringList lines = w.update();
        QCOMPARE(namesIn(w.older(0)),
                 setOf({"sub.jpg", "notes.txt", "raw.jpeg", "link.jpg", "dangling.jpg"}));
        QCOMPARE(namesIn(w.older(0) + "sub.jpg/"), QSet<QByteArray>{"inner.jpg"});
        QVERIFY(tq::fs::fileExists(d + "elsewhere.jpg"));
        QCOMPARE(namesIn(w.stream(0)), setOf({"current.jpg", "Older"}));
        QVERIFY(tq::fs::fileExists(d + "web/Images/TmpImg01.jpg"));
        QVERIFY(tq::fs::fileExists(d + "web/page.htm"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("Stream 1: deleted 2 old pictures"));
    }

    void backlogIsWorkedOffInBatches() {
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 2, keep(1, 0, 0));
        w.state.retention =
            std::make_shared<tq::Retention>(tq::fs::availableBytes, tq::RetentionBudget{3, 60000});
        for (int i = 0; i < 5; ++i) {
            lay(w.older(0),
                {"a" + QByteArray::number(i) + ".jpg@" + QByteArray::number(20 - i) + "d"});
            lay(w.older(1),
                {"b" + QByteArray::number(i) + ".jpg@" + QByteArray::number(20 - i) + "d"});
        }
        lay(w.older(0), {"keep.jpg@0"});
        // 10 due, 3 an update, the oldest first: a0 a1 a2 | a3 a4 b0 | b1 b2 b3 | b4.
        const QList<QSet<QByteArray>> left{
            setOf(
                {"a3.jpg", "a4.jpg", "keep.jpg", "b0.jpg", "b1.jpg", "b2.jpg", "b3.jpg", "b4.jpg"}),
            setOf({"keep.jpg", "b1.jpg", "b2.jpg", "b3.jpg", "b4.jpg"}),
            setOf({"keep.jpg", "b4.jpg"}), setOf({"keep.jpg"}), setOf({"keep.jpg"})};
        for (const auto& expected : left) {
            w.update();
            QCOMPARE(namesIn(w.older(0)) + namesIn(w.older(1)), expected);
        }
        // A line for each stream as its deleting starts; the rest is summed
        // up once the hour is over: a0-a2 | a3 a4, b0 | b1-b3 | b4.
        QCOMPARE(w.posted.size(), 2);
        QVERIFY(w.posted[0].startsWith("Stream 1: deleted 3 old pictures ("));
        QVERIFY(w.posted[1].startsWith("Stream 2: deleted 1 old picture ("));
        w.clock.utc += 3600;
        w.update();
        QCOMPARE(w.posted.size(), 4);
        QVERIFY(w.posted[2].startsWith("Stream 1: deleted 2 old pictures ("));
        QVERIFY(w.posted[3].startsWith("Stream 2: deleted 4 old pictures ("));
        QCOMPARE(w.warnings, QStringList());
    }

    // At its bound the size rule deletes a picture a stream at every update
    // (one comes, one goes): routine, so notices, one a stream as it starts,
    // then one a stream when each hour of it is over; none a warning.
    void atItsBoundOver40Updates() {
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 2, keep(0, 1, 0));
        for (int s = 0; s < 2; ++s) {
            lay(w.older(s), {"a.jpg@9000#409600", "b.jpg@8000#409600"});
            lay(w.stream(s), {"current.jpg@5#409600"});
        }
        QVERIFY(w.update().isEmpty()); // 800 KB: nothing due
        constexpr std::int64_t kEvery = 180;
        QStringList lines;
        for (int k = 1; k <= 40; ++k) {
            w.clock.utc = kNow + k * kEvery;
            // A new picture, written before the clock; the one it replaces
            // is swept in, and the oldest of Older goes.
            for (int s = 0; s < 2; ++s)
                lay(w.stream(s), {"p" + QByteArray::number(k) + ".jpg@" +
                                  QByteArray::number(-k * kEvery + 10) + "#409600"});
            lines += w.update();
        }
        QCOMPARE(namesIn(w.older(0)).size(), 2);
        const auto from = [&](int s) { return QString::fromUtf8(w.older(s).chopped(1)); };
        const QString since =
            tq::defaultDateTimeText(tq::dateTimeFromLocalSeconds(kNow + kEvery), w.regional);
        // Update 1 starts deleting; updates 2 to 21 are summed up at update
        // 21, an hour after it; 22 to 40 wait for their hour.
        const QStringList expected{
            QStringLiteral("Stream 1: deleted 1 old picture (0.4 MB) from %1; ").arg(from(0)),
            QStringLiteral("Stream 2: deleted 1 old picture (0.4 MB) from %1; ").arg(from(1)),
            QStringLiteral("Stream 1: deleted 20 old pictures (7.8 MB) from %1 since %2; ")
                .arg(from(0), since),
            QStringLiteral("Stream 2: deleted 20 old pictures (7.8 MB) from %1 since %2; ")
                .arg(from(1), since),
        };
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(expected[i] + "the oldest left is from "),
                     qPrintable(lines[i]));
        QCOMPARE(w.warnings, QStringList());
    }

    // A "Days to keep" far beyond what a file time can tell keeps everything.
    void daysToKeepBeyondTheClocksRange_data() {
        QTest::addColumn<qint64>("days");
        QTest::newRow("200,000 days") << qint64(200000);
        QTest::newRow("the largest") << qint64(2147483647);
    }
    void daysToKeepBeyondTheClocksRange() {
        QFETCH(qint64, days);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(days, 0, 0));
        lay(w.older(0), {"old.jpg@12000d", "new.jpg@1d"});
        QCOMPARE(w.update(), QStringList());
        QCOMPARE(namesIn(w.older(0)), setOf({"old.jpg", "new.jpg"}));
    }

    // What the sweep moves in counts at once; a namesake it replaces is gone.
    void picturesMovedInByThisUpdate_data() {
        QTest::addColumn<QByteArrayList>("older");
        QTest::addColumn<QByteArrayList>("arriving"); // into the stream folder after update 1
        QTest::addColumn<QByteArrayList>("stay");
        // 800 KB in Older; the sweep brings a 400 KB picture and current.jpg.
        QTest::newRow("moved in, oldest, goes at once")
            << QByteArrayList{"a.jpg@100#409600", "b.jpg@90#409600"}
            << QByteArrayList{"late.jpg@500#409600", "now.jpg@-10"}
            << QByteArrayList{"a.jpg", "b.jpg", "current.jpg"};
        QTest::newRow("moved in, newest, pushes the oldest out")
            << QByteArrayList{"a.jpg@100#409600", "b.jpg@90#409600"}
            << QByteArrayList{"new.jpg@50#409600", "now.jpg@-10"}
            << QByteArrayList{"b.jpg", "new.jpg", "current.jpg"};
        QTest::newRow("replaces a namesake: counted once")
            << QByteArrayList{"b.jpg@100#409600", "a.jpg@90#409600"}
            << QByteArrayList{"a.jpg@50#409600", "now.jpg@-10"}
            << QByteArrayList{"a.jpg", "b.jpg", "current.jpg"};
        // Many older than all known: 20 of 50 KB, 16 of them over the limit.
        QByteArrayList many{"now.jpg@-10"};
        QByteArrayList manyStay{"a.jpg", "b.jpg", "current.jpg"};
        for (int k = 0; k < 20; ++k) {
            many << "x" + QByteArray::number(k) + ".jpg@" + QByteArray::number(200 + k) + "#51200";
            if (k < 4)
                manyStay << "x" + QByteArray::number(k) + ".jpg";
        }
        QTest::newRow("many moved in, older than all")
            << QByteArrayList{"a.jpg@100#409600", "b.jpg@90#409600"} << many << manyStay;
    }
    void picturesMovedInByThisUpdate() {
        QFETCH(QByteArrayList, older);
        QFETCH(QByteArrayList, arriving);
        QFETCH(QByteArrayList, stay);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(0, 1, 0));
        lay(w.older(0), older);
        QVERIFY(w.update().isEmpty()); // lists Older: 800 KB, nothing due
        lay(w.stream(0), arriving);
        w.update();
        QCOMPARE(namesIn(w.older(0)), setOf(stay));
        QVERIFY(tq::fs::fileExists(w.stream(0) + "now.jpg"));
    }

    // Pictures put into Older or taken out by someone else are seen.
    void changesByOthersAreSeen() {
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(0, 1, 0));
        lay(w.older(0), {"a.jpg@100#409600", "b.jpg@90#409600", "c.jpg@80#409600"});
        w.update(); // a.jpg goes
        QCOMPARE(namesIn(w.older(0)), setOf({"b.jpg", "c.jpg"}));
        QVERIFY(QFile::remove(QString::fromUtf8(w.older(0) + "b.jpg")));
        lay(w.older(0), {"d.jpg@70#409600"});
        changedByOthers(w.older(0));
        QVERIFY(w.update().isEmpty()); // 800 KB: nothing due
        lay(w.older(0), {"e.jpg@60#409600"});
        changedByOthers(w.older(0));
        w.update();
        QCOMPARE(namesIn(w.older(0)), setOf({"d.jpg", "e.jpg"}));
    }

    // A picture in Older changed in place since it was listed (the folder
    // itself unchanged, so the listing is not renewed) is checked again just
    // before it would be deleted, and stays.
    void changedInPlaceSinceListingStays_data() {
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("rewritten in place") << true;
        QTest::newRow("re-dated in place") << false;
    }
    void changedInPlaceSinceListingStays() {
        QFETCH(bool, rewritten);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(30, 0, 0));
        lay(w.older(0), {"p.jpg@20d", "q.jpg@25d"});
        QVERIFY(w.update().isEmpty()); // listed; nothing due
        const QByteArray p = w.older(0) + "p.jpg";
        struct stat before {};
        QCOMPARE(::stat(p.constData(), &before), 0);
        if (rewritten) {
            const int fd = ::open(p.constData(), O_WRONLY | O_TRUNC);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "new bytes", 9), ssize_t(9));
            ::close(fd);
        }
        setMtime(p, kNow);
        struct stat after {};
        QCOMPARE(::stat(p.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        w.clock.utc += 15 * kDay; // as listed both are due; p.jpg was written 15 days ago
        w.update();
        QCOMPARE(namesIn(w.older(0)), setOf({"p.jpg"}));
        w.clock.utc += 10 * kDay; // 25 days past its new last write: still kept
        w.update();
        QCOMPARE(namesIn(w.older(0)), setOf({"p.jpg"}));
    }

    // A real small file system, so the rule reads what the kernel says.
    void freeSpaceOnSmallTmpfs_data() {
        QTest::addColumn<int>("keepFree"); // MB
        QTest::addColumn<QByteArrayList>("stay");
        // 1.5 MB; about 716 KB free with four 200 KB pictures in place.
        QTest::newRow("1 MB: the two oldest make room") << 1 << QByteArrayList{"c1.jpg", "d1.jpg"};
        QTest::newRow("2 MB: more than there is, all go") << 2 << QByteArrayList{};
    }
    void freeSpaceOnSmallTmpfs() {
        QFETCH(int, keepFree);
        QFETCH(QByteArrayList, stay);
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root; the rule is covered through a fake disk above");
        QTemporaryDir tmp;
        const QByteArray mnt = QFile::encodeName(tmp.path()) + "/fs";
        QVERIFY(QDir().mkpath(QString::fromUtf8(mnt)));
        if (::mount("tq-test", mnt.constData(), "tmpfs", 0, "size=1536k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{mnt};
        Workspace w(mnt + "/", 2, keep(0, 0, keepFree));
        lay(w.older(0), {"c0.jpg@50#204800", "c1.jpg@30#204800"});
        lay(w.older(1), {"d0.jpg@40#204800", "d1.jpg@20#204800"});
        const auto before = tq::fs::availableBytes(mnt);
        QVERIFY(before.ok());
        QVERIFY(*before < 800 * kKB);
        w.update();
        QCOMPARE(namesIn(w.older(0)) + namesIn(w.older(1)), setOf(stay));
        const auto after = tq::fs::availableBytes(mnt);
        QVERIFY(after.ok());
        if (!stay.isEmpty())
            QVERIFY2(*after >= std::uint64_t(keepFree) * 1048576,
                     qPrintable(QString::number(*after)));
        QVERIFY(tq::fs::fileExists(w.d + "web/page.htm"));
    }

    // The free space is read from the folder the rule for links reaches: an
    // uploader's link in its place (to a full disk of theirs, say) is
    // refused with the reason, the user's own link is followed.
    void freeSpaceThroughALink_data() {
        QTest::addColumn<uid_t>("linkOwner");
        QTest::addColumn<bool>("read");
        QTest::newRow("the user's own link") << uid_t(0) << true;
        QTest::newRow("another user's link") << uid_t(65534) << false;
    }
    void freeSpaceThroughALink() {
        QFETCH(uid_t, linkOwner);
        QFETCH(bool, read);
        if (::geteuid() != 0)
            QSKIP("needs root to give a link to another user");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "real")));
        QCOMPARE(::symlink((d + "real").constData(), (d + "Older").constData()), 0);
        QCOMPARE(::lchown((d + "Older").constData(), linkOwner, gid_t(linkOwner)), 0);
        const auto bytes = tq::fs::availableBytes(d + "Older\\");
        QCOMPARE(bytes.ok(), read);
        if (!read)
            QCOMPARE(bytes.failure().reason, QStringLiteral("a link made by another user"));
    }

    // Users run the program as themselves while another account owns the
    // pictures: deleting fails, is reported once while it lasts, and the
    // update goes on.
    void unprivilegedDeletingFailsAndIsReported() {
        if (::geteuid() != 0)
            QSKIP("needs root to lay out files another user cannot delete");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        ::chmod(tmp.path().toLocal8Bit().constData(), 0755);
        Workspace w(d, 1, keep(1, 0, 0));
        lay(w.older(0), {"a.jpg@5d", "b.jpg@4d", "c.jpg@0"});
        ::chmod((d + "web").constData(), 0777);
        ::chmod((d + "web/Images").constData(), 0777);
        int out[2];
        QVERIFY(::pipe(out) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            QStringList lines = w.update();
            lines += w.update(); // told once while it lasts
            const QByteArray text = lines.join('\n').toUtf8();
            (void)!::write(out[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray text;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, n);
        ::close(out[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("Stream 1: 2 old pictures in %1Older could not be deleted: "
                                "Permission denied")
                     .arg(QString::fromUtf8(w.stream(0))));
        QCOMPARE(namesIn(w.older(0)), setOf({"a.jpg", "b.jpg", "c.jpg"}));
        QVERIFY(tq::fs::fileExists(d + "web/page.htm")); // the page was saved all the same
    }

    // An update opens each stream folder once, for the listing, the sweep
    // and the copy alike, and its Older once for all the moves; the index,
    // kept, opens Older once more for itself.
    void foldersOpenedOncePerUpdate_data() {
        QTest::addColumn<int>("toSweep");
        QTest::addColumn<bool>("keepIndex");
        QTest::addColumn<tq::RetentionSettings>("rule");
        QTest::addColumn<int>("olderOpens");
        QTest::newRow("nothing to sweep") << 0 << false << keep(0, 0, 0) << 0;
        QTest::newRow("one to sweep") << 1 << false << keep(0, 0, 0) << 1;
        QTest::newRow("six to sweep") << 6 << false << keep(0, 0, 0) << 1;
        QTest::newRow("six to sweep, index kept") << 6 << true << keep(0, 0, 0) << 2;
        QTest::newRow("nothing to sweep, index kept") << 0 << true << keep(0, 0, 0) << 1;
        QTest::newRow("six to sweep, retention on") << 6 << false << keep(30, 0, 0) << 2;
    }
    void foldersOpenedOncePerUpdate() {
        QFETCH(int, toSweep);
        QFETCH(bool, keepIndex);
        QFETCH(tq::RetentionSettings, rule);
        QFETCH(int, olderOpens);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, rule);
        w.state.keepOlderIndexes = keepIndex;
        QVERIFY(w.update().isEmpty()); // the first update also tidies Older once
        QByteArrayList arriving{"now.jpg@3"};
        for (int k = 0; k < toSweep; ++k)
            arriving << "p" + QByteArray::number(k) + ".jpg@" + QByteArray::number(100 + k);
        if (toSweep == 0)
            arriving.clear();
        lay(w.stream(0), arriving);
        FolderOpens opens(w.stream(0));
        QVERIFY(opens.watching());
        (void)opens.take();
        w.update();
        QMap<QByteArray, int> expected{{"", 1}};
        if (olderOpens > 0)
            expected.insert("Older", olderOpens);
        QCOMPARE(opens.take(), expected);
        // The sweep still did its work.
        QCOMPARE(namesIn(w.older(0)).size(), toSweep == 0 ? 0 : toSweep + 1);
    }

    // Asked for, the index of Older is kept without any rule: it tells what
    // Older holds, oldest first, what the sweep brought included, and
    // nothing is deleted. Not asked for, nothing of Older is kept.
    void olderIndexKeptWithoutRules_data() {
        QTest::addColumn<bool>("keepIndex");
        QTest::newRow("asked for") << true;
        QTest::newRow("not asked for") << false;
    }
    void olderIndexKeptWithoutRules() {
        QFETCH(bool, keepIndex);
        QTemporaryDir tmp;
        Workspace w(QFile::encodeName(tmp.path()) + "/", 1, keep(0, 0, 0));
        w.state.keepOlderIndexes = keepIndex;
        lay(w.older(0), {"a.jpg@3d#2000", "b.jpg@1d#3000"});
        lay(w.stream(0), {"s.jpg@2d#500"});
        const auto indexed = [&w]() {
            QByteArrayList names;
            const tq::OlderIndex& index = (*w.state.olderIndexes)[0];
            for (std::size_t i = index.first(); i < index.end(); i = index.next(i))
                names << index.name(i).toByteArray();
            return names;
        };
        const auto indexedBytes = [&w]() { return qint64((*w.state.olderIndexes)[0].bytes()); };
        QVERIFY(w.update().isEmpty());
        if (!keepIndex) {
            QVERIFY(!w.state.olderIndexes);
            QCOMPARE(namesIn(w.older(0)), setOf({"a.jpg", "b.jpg", "s.jpg"}));
            return;
        }
        QVERIFY(w.state.olderIndexes);
        QCOMPARE(indexed(), (QByteArrayList{"a.jpg", "s.jpg", "b.jpg"}));
        QCOMPARE(indexedBytes(), qint64(5500));
        // The next sweep's pictures are taken in, as is one put there by hand.
        lay(w.stream(0), {"t.jpg@100#700", "now.jpg@3"});
        lay(w.older(0), {"hand.jpg@7200#100"});
        changedByOthers(w.older(0));
        QVERIFY(w.update().isEmpty());
        QCOMPARE(indexed(),
                 (QByteArrayList{"a.jpg", "s.jpg", "b.jpg", "hand.jpg", "t.jpg", "current.jpg"}));
        QCOMPARE(indexedBytes(), qint64(7300));
        QCOMPARE(namesIn(w.older(0)),
                 setOf({"a.jpg", "s.jpg", "b.jpg", "hand.jpg", "t.jpg", "current.jpg"}));
    }
};

QTEST_MAIN(TestRetention)
#include "test_retention.moc"
