// The service in this process: its watchdog pings, seen through a datagram
// socket standing in for systemd's, and settings read again on SIGHUP.
#include "harvest/once_notices.h"
#include "notify_socket.h"
#include "platform/clock.h"
#include "service/quiet_file.h"
#include "service/service.h"
#include "service/stream_journal.h"
#include "test_support.h"
#include "test_support_posix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tqtest;
using tq::kReloadSettleMs;

namespace {

// An environment variable set for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

  private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Standard error, where the service logs, goes to a file for the lifetime
// of the object.
class CapturedLog {
  public:
    CapturedLog() {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~CapturedLog() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    // The service's lines (Qt's own warnings left out).
    QByteArrayList lines() const {
        QByteArrayList out;
        for (const QByteArray& line : readFile(QFile::encodeName(m_file.fileName())).split('\n'))
            if (line.startsWith('<'))
                out << line;
        return out;
    }

  private:
    QTemporaryFile m_file;
    int m_saved{-1};
};

// The program folder of a service: two camera folders, a web folder, and
// the settings beside the (absent) program.
struct Workspace {
    QTemporaryDir tmp;
    QByteArray dir() const { return QFile::encodeName(tmp.path()) + "/"; }
    QByteArray ini() const { return dir() + "QM57ini.txt"; }
    // Settings that publish into `web`.
    QByteArray settings(const QByteArray& web) const {
        return "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n"
               "[Destinations]\r\nFull drive path and name for output file=" +
               dir() + web +
               "/index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + dir() +
               "s/\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n";
    }
    void lay() const {
        for (const char* sub : {"s/cam1/Older", "s/cam2/Older", "web/Images", "web2/Images"})
            QDir().mkpath(QString::fromUtf8(dir() + sub));
        for (const char* cam : {"cam1", "cam2"})
            writeFile(dir() + "s/" + cam + "/new.jpg", jpegBytes(2000));
        writeFile(ini(), settings("web"));
    }
};

int countContaining(const QByteArrayList& lines, const QByteArray& part) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&part](const QByteArray& line) { return line.contains(part); }));
}

} // namespace

class TestService : public QObject {
    Q_OBJECT
  private slots:
    void watchdogPingInterval_data() {
        QTest::addColumn<int>("watchdogMs");
        QTest::addColumn<int>("pingMs");
        QTest::newRow("WATCHDOG_USEC under a millisecond") << 0 << 100;
        QTest::newRow("one millisecond") << 1 << 100;
        QTest::newRow("just under 200 ms") << 199 << 100;
        QTest::newRow("200 ms") << 200 << 100;
        QTest::newRow("just over 200 ms") << 202 << 101;
        QTest::newRow("systemd's usual 3 minutes") << 180000 << 90000;
        QTest::newRow("the largest") << INT_MAX << INT_MAX / 2;
    }
    void watchdogPingInterval() {
        QFETCH(int, watchdogMs);
        QFETCH(int, pingMs);
        QCOMPARE(tq::watchdogPingIntervalMs(watchdogMs), pingMs);
    }

    // WATCHDOG_USEC=1 asks for a ping every half microsecond: the service
    // sends at most ten a second, and goes on sending them.
    void watchdogPingsAtMostTenASecond() {
        Workspace w;
        w.lay();
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        const ScopedEnv usec("WATCHDOG_USEC", "1");
        const ScopedEnv pid("WATCHDOG_PID", QByteArray::number(qint64(::getpid())));
        tq::SystemClock clock;
        QElapsedTimer elapsed;
        elapsed.start();
        {
            tq::Service service(clock, {}, w.dir());
            QCOMPARE(service.start(), std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(systemd.count("WATCHDOG=1") >= 3, 30000);
            QTest::qWait(1000); // the period counted
        }
        systemd.drain();
        const qint64 ms = elapsed.elapsed();
        const int pings = systemd.count("WATCHDOG=1");
        // One at start-up, then one per 100 ms at most; a coarse timer may
        // fire up to 5 % early.
        QVERIFY2(pings <= 2 + ms / 95,
                 qPrintable(QStringLiteral("%1 pings in %2 ms").arg(pings).arg(ms)));
        QCOMPARE(systemd.count("READY=1"), 1);
    }

    // A settings file caught while it is rewritten is not taken: the
    // previous settings stay, and the next update writes the page where
    // they say. A whole file is taken. Either way the manager is told the
    // reload began (RELOADING=1, with its time) and, once the line is
    // logged, that it is done (READY=1), so "systemctl reload" waits for it.
    void reloadRefusesIncompleteSettings_data() {
        QTest::addColumn<QByteArray>("settings"); // %d: the program folder
        QTest::addColumn<QByteArray>("logged");   // %i: the settings file
        QTest::addColumn<QByteArray>("web");      // where the next page goes
        const QByteArray refused = "<3>The settings were not re-read, the previous ones stay: ";
        const QByteArray misc = "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n";
        const QByteArray sources = "[Source Paths And Image Labels]\r\nRoot for source data=%ds/"
                                   "\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n";
        const QByteArray destinations =
            "[Destinations]\r\nFull drive path and name for output file=%dweb2/index.htm\r\n";
        QTest::newRow("empty file")
            << QByteArray() << refused + "\"%i\" is empty" << QByteArray("web");
        QTest::newRow("blank lines and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF\r\n  \r\n") << refused + "\"%i\" is empty"
            << QByteArray("web");
        // The order of the template: the page's path comes last.
        QTest::newRow("cut in a section's name")
            << misc + sources + "[Destin"
            << refused + "\"%i\" has no \"Full drive path and name for output file\" in "
                         "[Destinations]"
            << QByteArray("web");
        QTest::newRow("cut in a key")
            << misc + destinations + sources.left(sources.indexOf("Path  1") + 3)
            << refused + "\"%i\" names no stream folder (no \"Path  n\" for n from 1 to 2 in "
                         "[Source Paths And Image Labels])"
            << QByteArray("web");
        QTest::newRow("no output path")
            << misc + sources
            << refused + "\"%i\" has no \"Full drive path and name for output file\" in "
                         "[Destinations]"
            << QByteArray("web");
        QTest::newRow("no folder for a stream in use")
            << misc + destinations +
                   "[Source Paths And Image Labels]\r\nRoot for source data=%ds/\r\n"
                   "Path  1=\r\nPath  2=\"\"\r\nPath  3=cam1/\r\n"
            << refused + "\"%i\" names no stream folder (no \"Path  n\" for n from 1 to 2 in "
                         "[Source Paths And Image Labels])"
            << QByteArray("web");
        QTest::newRow("no folder for the last stream in use")
            << QByteArray("[Misc]\r\nHow many images=3\r\nMinutes Per Update=0\r\n") +
                   destinations + sources
            << refused + "\"%i\" names no folder for stream 3 (no \"Path  3\" in [Source Paths "
                         "And Image Labels], and 3 streams are in use)"
            << QByteArray("web");
        QTest::newRow("no folder for the first stream in use")
            << misc + destinations +
                   "[Source Paths And Image Labels]\r\nRoot for source data=%ds/\r\n"
                   "Path  2=cam2/\r\n"
            << refused + "\"%i\" names no folder for stream 1 (no \"Path  1\" in [Source Paths "
                         "And Image Labels], and 2 streams are in use)"
            << QByteArray("web");
        // Every key there, the last line unended: it may be "Path  2=cam2/old/".
        QTest::newRow("no line end at the end")
            << misc + destinations + sources.chopped(2)
            << refused + "\"%i\" ends inside a line, as a file still being written does"
            << QByteArray("web");
        QTest::newRow("cut inside a value")
            << misc + destinations + sources + "[Older]\r\nDays to keep=3"
            << refused + "\"%i\" ends inside a line, as a file still being written does"
            << QByteArray("web");
        QTest::newRow("output path without a folder")
            << misc + sources +
                   "[Destinations]\r\nFull drive path and name for output file=index.htm\r\n"
            << refused + "the output path \"index.htm\" names no folder" << QByteArray("web");
        QTest::newRow("whole, lines ended by line feeds")
            << QByteArray(misc + destinations + sources).replace("\r\n", "\n")
            << QByteArray("<6>Settings re-read: 2 streams, an update every 0 minutes")
            << QByteArray("web2");
        QTest::newRow("whole") << misc + destinations + sources
                               << QByteArray("<6>Settings re-read: 2 streams, an update every 0 "
                                             "minutes")
                               << QByteArray("web2");
    }
    void reloadRefusesIncompleteSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, logged);
        QFETCH(QByteArray, web);
        Workspace w;
        w.lay();
        const QByteArray page = w.dir() + "web/index.htm";
        const QByteArray page2 = w.dir() + "web2/index.htm";
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(page)), 30000);
        QVERIFY(QFile::remove(QString::fromUtf8(page)));
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("READY=1"), 1, 30000);
        QCOMPARE(systemd.count("RELOADING=1"), 0);

        writeFile(w.ini(), settings.replace("%d", w.dir()));
        ::kill(::getpid(), SIGHUP);
        logged.replace("%i", w.ini());
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("READY=1"), 2, 30000);
        QVERIFY(log.lines().contains(logged));
        const QByteArrayList told = systemd.received;
        const auto at = [&told](const QByteArray& prefix, qsizetype from) {
            for (qsizetype i = from; i < told.size(); ++i)
                if (told[i].startsWith(prefix))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype reloading = at("RELOADING=1", at("READY=1", 0));
        QVERIFY2(reloading > 0, told.join(" | ").constData());
        QVERIFY2(QRegularExpression(QStringLiteral("^RELOADING=1\nMONOTONIC_USEC=[1-9][0-9]*$"))
                     .match(QString::fromUtf8(told[reloading]))
                     .hasMatch(),
                 told[reloading].constData());
        QVERIFY2(at("READY=1", reloading) > reloading, told.join(" | ").constData());
        QCOMPARE(systemd.count("RELOADING=1"), 1);
        if (web == "web")
            ::kill(::getpid(), SIGUSR1); // an update now, with the settings in use
        const QByteArray expected = w.dir() + web + "/index.htm";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(expected)), 30000);
        QVERIFY(readFile(expected).contains("<b>Img1</b>"));
        QCOMPARE(QFile::exists(QString::fromUtf8(page)), web == "web");
        QCOMPARE(QFile::exists(QString::fromUtf8(page2)), web == "web2");
        const QByteArrayList lines = log.lines();
        QCOMPARE(lines.count(logged), 1);
        for (const QByteArray& line : lines) // nothing else went wrong
            QVERIFY2(line == logged || line.startsWith("<6>"), line.constData());
    }

    // What the journal says of streams without pictures, update by update.
    // Each step is one update: per camera, "p" a new picture, "e" no
    // picture in its folder, "g" its folder gone. A stream's warnings are
    // logged once; when it has a picture again, one line tells at how many
    // later updates they came again.
    void journalSaysWhatChanged_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArrayList>("logged"); // %d: the stream folders' root
        const auto empty = [](int pass) {
            return "<4>Warning (not fatal) Can't find anything to match *.jpgin the relevant "
                   "source directory. Others may exist, be being harvested. (Pass number:" +
                   QByteArray::number(pass);
        };
        const auto gone = [](const char* cam, int pass) {
            return "<4>Warning (not fatal) Can't find %d" + QByteArray(cam) +
                   "/ which is supposed to be one of source directories. Others may exist, be "
                   "being harvested. (Pass number:" +
                   QByteArray::number(pass);
        };
        const QByteArray failed = "<4>PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?";
        QTest::newRow("a camera off for three updates")
            << QStringList{"pp", "pe", "pe", "pe", "pp"}
            << QByteArrayList{empty(1), "<6>Stream 2: pictures again (repeated at 2 updates)"};
        QTest::newRow("off at one update")
            << QStringList{"pp", "pe", "pp"}
            << QByteArrayList{empty(1), "<6>Stream 2: pictures again"};
        QTest::newRow("off at two updates")
            << QStringList{"pp", "ep", "ep", "pp"}
            << QByteArrayList{empty(0), "<6>Stream 1: pictures again (repeated at 1 update)"};
        // The new warning is logged; the one said before is not.
        QTest::newRow("folder gone, then back empty")
            << QStringList{"pp", "pg", "pe", "pe", "pp"}
            << QByteArrayList{gone("cam2", 1), failed, empty(1),
                              "<6>Stream 2: pictures again (repeated at 1 update)"};
        QTest::newRow("two off from the start, each back at its time")
            << QStringList{"ee", "ee", "pe", "pp"}
            << QByteArrayList{empty(0), empty(1),
                              "<6>Stream 1: pictures again (repeated at 1 update)",
                              "<6>Stream 2: pictures again (repeated at 2 updates)"};
        QTest::newRow("off again after it came back")
            << QStringList{"pe", "pe", "pp", "pe", "pe", "pp"}
            << QByteArrayList{empty(1), "<6>Stream 2: pictures again (repeated at 1 update)",
                              empty(1), "<6>Stream 2: pictures again (repeated at 1 update)"};
        QTest::newRow("never back") << QStringList{"pe", "pe", "pe"} << QByteArrayList{empty(1)};
    }
    void journalSaysWhatChanged() {
        QFETCH(QStringList, steps);
        QFETCH(QByteArrayList, logged);
        Workspace w;
        w.lay();
        const QByteArray root = w.dir() + "s/";
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        FakeClock clock;
        clock.utc = utcSeconds(2026, 12, 14, 12);
        CapturedLog log;
        tq::Service service(clock, {}, w.dir());
        int picture = 0;
        for (int update = 0; update < steps.size(); ++update) {
            clock.utc += 60;
            for (int cam = 0; cam < 2; ++cam) {
                const QByteArray folder = root + "cam" + QByteArray::number(cam + 1);
                const QByteArray away = folder + ".away";
                if (QFile::exists(QString::fromUtf8(away)))
                    QVERIFY(QDir().rename(QString::fromUtf8(away), QString::fromUtf8(folder)));
                QDir pictures(QString::fromUtf8(folder), QStringLiteral("*.jpg"));
                for (const QString& name : pictures.entryList(QDir::Files))
                    QVERIFY(pictures.remove(name));
                const QChar state = steps[update][cam];
                if (state == u'p') {
                    const QByteArray path = folder + "/p" + QByteArray::number(++picture) + ".jpg";
                    writeFile(path, jpegBytes(2000, quint32(picture)));
                    setMtime(path, clock.utc - 600); // written and done with
                } else if (state == u'g') {
                    QVERIFY(QDir().rename(QString::fromUtf8(folder), QString::fromUtf8(away)));
                }
            }
            if (update == 0)
                QCOMPARE(service.start(), std::nullopt);
            else
                ::kill(::getpid(), SIGUSR1);
            QTRY_COMPARE_WITH_TIMEOUT(systemd.count("STATUS="), update + 1, 30000);
        }
        QByteArrayList lines;
        for (const QByteArray& line : log.lines())
            if (!line.startsWith("<6>Started"))
                lines << line;
        for (QByteArray& line : logged)
            line.replace("%d", root);
        QCOMPARE(lines, logged);
    }

    // Every stream's lines are held back alike, the last of the fourteen as
    // well as the first: said again, a line is held back, and the stream's
    // picture back is said with the count.
    void journalHoldsBackEveryStream_data() {
        QTest::addColumn<int>("stream"); // from 0
        QTest::newRow("stream 1") << 0;
        QTest::newRow("stream 13") << 12;
        QTest::newRow("stream 14, the last") << 13;
    }
    void journalHoldsBackEveryStream() {
        QFETCH(int, stream);
        tq::StreamJournal journal;
        tq::UpdateState state;
        for (int i = 0; i < kMaxStreams; ++i)
            state.stamps[size_t(i)] = 45000;
        state.stamps[size_t(stream)] = 0;
        const QString line = QStringLiteral("Can't find the folder");
        QVERIFY(journal.admit(stream, line));
        QCOMPARE(journal.updateEnded(state, kMaxStreams), QStringList());
        QVERIFY(!journal.admit(stream, line));
        QCOMPARE(journal.updateEnded(state, kMaxStreams), QStringList());
        state.stamps[size_t(stream)] = 45001;
        QCOMPARE(journal.updateEnded(state, kMaxStreams),
                 QStringList{QStringLiteral("Stream %1: pictures again (repeated at 1 update)")
                                 .arg(stream + 1)});
        QVERIFY(journal.admit(stream, line)); // said anew once it had a picture
    }

    // The quiet time, on a clock the test sets: looks at the given
    // milliseconds read the given content ("-": no file); the file is taken
    // at the look `takenAt` (-1: at none of them).
    void quietFileWaitsForTheQuietTime_data() {
        QTest::addColumn<QStringList>("looks"); // "ms:content"
        QTest::addColumn<int>("takenAt");
        QTest::newRow("the same throughout")
            << QStringList{"0:a", "100:a", "200:a", "300:a", "400:a", "499:a", "500:a"} << 6;
        QTest::newRow("changed at 300 ms")
            << QStringList{"0:a", "100:a", "300:ab", "500:ab", "700:ab", "799:ab", "800:ab"} << 6;
        QTest::newRow("gone, then back the same")
            << QStringList{"0:a", "200:-", "400:a", "600:a", "899:a", "900:a"} << 5;
        QTest::newRow("gone and staying gone") << QStringList{"0:-", "300:-", "500:-"} << 2;
        QTest::newRow("the writer goes on past the quiet time")
            << QStringList{"0:a", "450:ab", "900:abc", "1350:abcd", "1800:abcd"} << -1;
        QTest::newRow("one look only") << QStringList{"0:a"} << -1;
        QTest::newRow("a late look after a change")
            << QStringList{"0:a", "2000:b", "2100:b", "2500:b"} << 3;
    }
    void quietFileWaitsForTheQuietTime() {
        QFETCH(QStringList, looks);
        QFETCH(int, takenAt);
        tq::QuietFile file;
        int taken = -1;
        for (int i = 0; i < looks.size() && taken < 0; ++i) {
            const QStringList look = looks[i].split(u':');
            const auto content = look[1] == QLatin1String("-")
                                     ? std::nullopt
                                     : std::optional<QByteArray>(look[1].toUtf8());
            if (file.look(look[0].toLongLong(), content))
                taken = i;
        }
        QCOMPARE(taken, takenAt);
    }

    // Written in parts, cut inside a value and paused 2 s while a reload
    // comes: the half is not taken, the page still goes where the previous
    // settings say; completed and reloaded, the whole is taken.
    void reloadOfAFileCutAndPaused() {
        Workspace w;
        w.lay();
        writeFile(w.ini(), w.settings("web") + "[Older]\r\nDays to keep=30\r\n");
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        const QString page = QString::fromUtf8(w.dir() + "web/index.htm");
        const QString page2 = QString::fromUtf8(w.dir() + "web2/index.htm");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(QFile::remove(page));

        const QByteArray whole = w.settings("web2") + "[Older]\r\nDays to keep=300\r\n";
        writeFile(w.ini(), whole.left(whole.size() - 4)); // "Days to keep=3"
        ::kill(::getpid(), SIGHUP);
        const QByteArray refused = "<3>The settings were not re-read, the previous ones stay: \"" +
                                   w.ini() +
                                   "\" ends inside a line, as a file still being written does";
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(refused), 30000);
        QTest::qWait(int(2000 - kReloadSettleMs)); // the writer's pause
        ::kill(::getpid(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(!QFile::exists(page2));

        writeFile(w.ini(), whole);
        ::kill(::getpid(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page2), 30000);
        const QByteArrayList lines = log.lines();
        QCOMPARE(lines.count(refused), 1);
        QCOMPARE(lines.count("<6>Settings re-read: Days to keep: 30 -> 300"), 1);
        QCOMPARE(countContaining(lines, "Days to keep"), 1);
    }

    // The settings file gone when a reload comes, as while an editor saves:
    // no template is written, the previous settings stay and a line says
    // why; back within the quiet time, the new file is taken.
    void reloadWhileTheFileIsGone_data() {
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("gone") << false;
        QTest::newRow("gone for a moment") << true;
    }
    void reloadWhileTheFileIsGone() {
        QFETCH(bool, comesBack);
        Workspace w;
        w.lay();
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        const QString page = QString::fromUtf8(w.dir() + "web/index.htm");
        const QString page2 = QString::fromUtf8(w.dir() + "web2/index.htm");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(QFile::remove(page));
        const QString ini = QString::fromUtf8(w.ini());
        QVERIFY(QFile::remove(ini));
        ::kill(::getpid(), SIGHUP);
        const QByteArray gone = "<3>The settings were not re-read, the previous ones stay: \"" +
                                w.ini() + "\" does not exist";
        if (comesBack) {
            QTest::qWait(100);
            writeFile(w.ini(), w.settings("web2"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page2), 30000);
            QCOMPARE(readFile(w.ini()), w.settings("web2"));
            QVERIFY(!log.lines().contains(gone));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(gone), 30000);
        QVERIFY(!QFile::exists(ini));
        ::kill(::getpid(), SIGUSR1); // the previous settings still in use
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(!QFile::exists(ini));
        QVERIFY(!QFile::exists(page2));
        QCOMPARE(log.lines().count(gone), 1);
        QCOMPARE(countContaining(log.lines(), "Settings re-read"), 0);
    }

    // A settings file the service may not read: the previous settings stay.
    // Only an ordinary user meets it (run this program as nobody).
    void reloadOfAnUnreadableFile() {
        if (runningAsRoot())
            QSKIP("root reads every file");
        Workspace w;
        w.lay();
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        const QString page = QString::fromUtf8(w.dir() + "web/index.htm");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(QFile::remove(page));
        writeFile(w.ini(), w.settings("web2"));
        QCOMPARE(::chmod(w.ini().constData(), 0), 0);
        ::kill(::getpid(), SIGHUP);
        const QByteArray refused =
            "<3>The settings were not re-read, the previous ones stay: Unable to read the "
            "settings file \"" +
            w.ini() + "\": ";
        QTRY_VERIFY_WITH_TIMEOUT(countContaining(log.lines(), refused) > 0, 30000);
        ::kill(::getpid(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page), 30000);
        QVERIFY(!QFile::exists(QString::fromUtf8(w.dir() + "web2/index.htm")));
        QCOMPARE(::chmod(w.ini().constData(), 0600), 0);
        QCOMPARE(readFile(w.ini()), w.settings("web2")); // nothing written over it
    }

    // What a reload took: one line for each key whose value changed.
    void reloadNamesEachChange_data() {
        QTest::addColumn<QByteArray>("before"); // appended to the workspace's settings
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArrayList>("changes"); // after "<6>Settings re-read: "
        QTest::newRow("nothing changed") << QByteArray() << QByteArray() << QByteArrayList{};
        QTest::newRow("days to keep cut to a tenth") << QByteArray("[Older]\r\nDays to keep=30\r\n")
                                                     << QByteArray("[Older]\r\nDays to keep=3\r\n")
                                                     << QByteArrayList{"Days to keep: 30 -> 3"};
        QTest::newRow("a rule added, one taken away")
            << QByteArray("[Older]\r\nMegabytes to keep free=100\r\n")
            << QByteArray("[Older]\r\nMegabytes to keep per stream=20\r\n")
            << QByteArrayList{"Megabytes to keep per stream: 0 -> 20",
                              "Megabytes to keep free: 100 -> 0"};
        // The workspace's settings end inside [Source Paths And Image Labels].
        QTest::newRow("labels, in the file's order")
            << QByteArray("Label 2=Gate\r\n") << QByteArray("Label 1=Door\r\nLabel 2=Yard\r\n")
            << QByteArrayList{"Label 1: \"Img1\" -> \"Door\"", "Label 2: \"Gate\" -> \"Yard\""};
        QTest::newRow("optional keys")
            << QByteArray("[Page]\r\nMinutes until a stream is stale=10\r\n")
            << QByteArray("[Page]\r\nSeconds between page reloads=60\r\n")
            << QByteArrayList{"Minutes until a stream is stale: 10 -> 0",
                              "Seconds between page reloads: 0 -> 60"};
    }
    void reloadNamesEachChange() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QByteArrayList, changes);
        Workspace w;
        w.lay();
        writeFile(w.ini(), w.settings("web") + before);
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(w.dir() + "web/index.htm")),
                                 30000);
        // The page's path changes too: its line shows the old and new paths.
        writeFile(w.ini(), w.settings("web2") + after);
        ::kill(::getpid(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(w.dir() + "web2/index.htm")),
                                 30000);
        QByteArrayList expected{"<6>Settings re-read: 2 streams, an update every 0 minutes"};
        const QByteArray output = "Full drive path and name for output file: \"" + w.dir() +
                                  "web/index.htm\" -> \"" + w.dir() + "web2/index.htm\"";
        bool outputSaid = false;
        for (const QByteArray& change : changes) {
            // The page's path comes after the streams' keys, before the rest.
            if (!outputSaid && !change.startsWith("Label")) {
                expected << "<6>Settings re-read: " + output;
                outputSaid = true;
            }
            expected << "<6>Settings re-read: " + change;
        }
        if (!outputSaid)
            expected << "<6>Settings re-read: " + output;
        QByteArrayList reread;
        for (const QByteArray& line : log.lines())
            if (line.startsWith("<6>Settings re-read"))
                reread << line;
        QCOMPARE(reread, expected);
    }

    // A folder full of bad names: the journal names a few and counts the
    // rest, not a line for each.
    void journalCapsBadNames() {
        Workspace w;
        w.lay();
        const int bad = 3000;
        for (int i = 0; i < bad; ++i)
            QVERIFY(::mkdir((w.dir() + "s/cam2/bad" + QByteArray::number(i) + ".jpg").constData(),
                            0755) == 0);
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("STATUS="), 1, 30000);
        ::kill(::getpid(), SIGUSR1); // nothing new to say
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("STATUS="), 2, 30000);
        const QByteArrayList lines = log.lines();
        QCOMPARE(countContaining(lines, "is left out (a folder)"), tq::kNamesPerUpdate);
        QCOMPARE(lines.count("<4>Stream 2: and " + QByteArray::number(bad - tq::kNamesPerUpdate) +
                             " more names in " + w.dir() +
                             "s/cam2/ are left out; they stay where they are"),
                 1);
        QCOMPARE(lines.size(), tq::kNamesPerUpdate + 2); // and "Started"
    }

    // The minutes per update as the start line says them.
    void startedLineSaysTheMinutes_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("none") << 0
                              << QByteArray("<6>Started: 2 streams, an update every 0 minutes");
        QTest::newRow("one") << 1 << QByteArray("<6>Started: 2 streams, an update every minute");
        QTest::newRow("five") << 5
                              << QByteArray("<6>Started: 2 streams, an update every 5 minutes");
    }
    void startedLineSaysTheMinutes() {
        QFETCH(int, minutes);
        QFETCH(QByteArray, said);
        Workspace w;
        w.lay();
        writeFile(w.ini(),
                  w.settings("web").replace("Minutes Per Update=0",
                                            "Minutes Per Update=" + QByteArray::number(minutes)));
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QVERIFY(log.lines().contains(said));
    }

    // An upload still under way, published at the next look, is a notice:
    // no warning, and the status counts none; a stream with no folder is
    // a warning and counted.
    void uploadUnderWayIsNoWarning() {
        Workspace w;
        w.lay();
        const QByteArray cut = w.dir() + "s/cam2/cut.jpg";
        writeFile(cut, jpegBytes(20000, 3).left(9000)); // a JPEG cut short, written now
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("STATUS="), 1, 30000);
        QVERIFY(log.lines().contains("<6>Stream 2: " + cut +
                                     " is not published (still being written); the page keeps "
                                     "the picture it showed"));
        const auto status = [&] {
            QByteArray last;
            for (const QByteArray& message : systemd.received)
                if (message.startsWith("STATUS="))
                    last = message;
            return last;
        };
        QVERIFY2(status().contains(": 2 streams, 0 warnings"), status().constData());
        writeFile(cut, jpegBytes(20000, 3)); // whole now
        QVERIFY(QDir().rename(QString::fromUtf8(w.dir() + "s/cam1"),
                              QString::fromUtf8(w.dir() + "s/cam1.away")));
        ::kill(::getpid(), SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(systemd.count("STATUS="), 2, 30000);
        QCOMPARE(readFile(w.dir() + "web/Images/TmpImg02.jpg"), readFile(cut));
        QCOMPARE(countContaining(log.lines(), "<4>"), 2); // cam1 not found, a bad folder spec
        QVERIFY(countContaining(log.lines(), "<4>Warning (not fatal) Can't find ") == 1);
        QVERIFY2(status().contains(": 2 streams, 2 warnings"), status().constData());
    }

    // A file still being written when SIGHUP comes (here: cut inside the
    // page's path, which no key check can tell) is read only once it stayed
    // the same: the whole file is taken, the half never.
    void reloadWaitsForTheFileToStayTheSame() {
        Workspace w;
        w.lay();
        CapturedLog log;
        tq::SystemClock clock;
        tq::Service service(clock, {}, w.dir());
        QCOMPARE(service.start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(w.dir() + "web/index.htm")),
                                 30000);
        const QByteArray whole =
            "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n[Source Paths And Image "
            "Labels]\r\nRoot for source data=" +
            w.dir() +
            "s/\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n[Destinations]\r\nFull drive "
            "path and name for output file=" +
            w.dir() + "web2/index.htm\r\n";
        writeFile(w.ini(), whole.left(whole.size() - 10)); // ".../web2/in"
        ::kill(::getpid(), SIGHUP);
        QTest::qWait(100); // the writer goes on
        writeFile(w.ini(), whole);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(w.dir() + "web2/index.htm")),
                                 30000);
        QVERIFY(!QFile::exists(QString::fromUtf8(w.dir() + "web2/in")));
        QCOMPARE(log.lines().count("<6>Settings re-read: 2 streams, an update every 0 minutes"), 1);
    }
};

QTEST_MAIN(TestService)
#include "test_service.moc"
