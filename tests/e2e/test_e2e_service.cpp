// The real program as a service: no display, a datagram socket standing in
// for systemd's, the camera simulator feeding the streams, signals driving it.
#include "e2e_support.h"
#include "hung_mount.h"
#include "notify_socket.h"
#include "platform/file_system.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tqtest;

namespace {

// A program folder: a copy of the program, its settings beside it.
struct ProgramFolder {
    // Removed with everything in it when the struct goes, so the struct has to outlive a service
    // started from it.
    QTemporaryDir tmp;
    QByteArray dir() const { return QFile::encodeName(tmp.path()) + "/"; }
    // The tests pass no settings path: the program finds the file beside its own executable. A
    // copy for each test thus keeps their settings apart.
    QByteArray exe() const { return dir() + "QM57"; }
    QByteArray ini() const { return dir() + "QM57ini.txt"; }
    // QFile::copy does not overwrite, so a second install() into the same folder returns false.
    bool install() const {
        return QFile::copy(QStringLiteral(TQ_QM57_PATH), QString::fromUtf8(exe()));
    }
};

// Without the display variables the program cannot lean on the desktop of whoever runs the tests.
// The two systemd variables are dropped in case the test run is itself a service; a test that
// wants them inserts its own.
QProcessEnvironment serviceEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    env.remove(QStringLiteral("WATCHDOG_USEC"));
    return env;
}

struct Finished {
    // Stays -1 if the program did not start, crashed or ran past the time limit. Real exit codes
    // are 0 to 255, so the two cannot be confused.
    int status{-1};
    QByteArray out, err;
};

// On a timeout the output is left empty, and the QProcess kills the program as it is destroyed.
Finished runToEnd(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env = serviceEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Finished f;
    if (!p.waitForFinished(30000))
        return f;
    f.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.out = p.readAllStandardOutput();
    f.err = p.readAllStandardError();
    return f;
}

// `count` pictures from the camera simulator, a minute apart by their
// times, the last one `agoSeconds` before now.
void makeCamera(const QByteArray& folder, const QByteArray& name, int count, int agoSeconds) {
    const QDir dir(QString::fromUtf8(folder));
    // Pictures from earlier calls are remembered, so that a second call on the same folder gives
    // new times only to its own.
    const QStringList before = dir.entryList({"*.jpg"}, QDir::Files);
    QProcess sim;
    sim.start(QStringLiteral(TQ_CAMSIM_PATH), {"--count", QString::number(count), "--every", "0.05",
                                               QString::fromUtf8(folder + "=" + name)});
    QVERIFY(sim.waitForFinished(30000) && sim.exitCode() == 0);
    QStringList made = dir.entryList({"*.jpg"}, QDir::Files, QDir::Name); // names carry the time
    for (const QString& old : before)
        made.removeAll(old);
    // The simulator writes the pictures in quick succession, so their times are set afterwards.
    // With two pictures and agoSeconds 300, the first gets now - 360 and the second now - 300.
    const std::int64_t last = std::int64_t(::time(nullptr)) - agoSeconds;
    for (int i = 0; i < made.size(); ++i)
        setMtime(folder + "/" + QFile::encodeName(made[i]), last - 60 * (made.size() - 1 - i));
}

// Subfolders are not entered, so pictures moved to Older do not count. Without pictures the result
// is empty.
QByteArray newestIn(const QByteArray& folder) {
    QDir d(QString::fromUtf8(folder));
    const QStringList names = d.entryList({"*.jpg"}, QDir::Files, QDir::Time); // newest first
    return names.isEmpty() ? QByteArray() : QFile::encodeName(names.first());
}

// Checks the JPEG start and end markers; a copy cut short lacks the end marker.
bool wholeJpeg(const QByteArray& data) {
    return data.startsWith("\xff\xd8") && data.endsWith("\xff\xd9");
}

} // namespace

class TestE2EService : public QObject {
    Q_OBJECT
  private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // Both output columns hold the expected beginning. An empty one means that the stream must
        // stay empty.
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("7 Feb 14 (a)\n")
                                 << QByteArray();
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: QM57 ")
                              << QByteArray();
        // A shortened option is not completed to --service but refused.
        QTest::newRow("unknown option")
            << QStringList{"--servic"} << 2 << QByteArray() << QByteArray("Usage: QM57 ");
        QTest::newRow("two options") << QStringList{"--service", "--version"} << 2 << QByteArray()
                                     << QByteArray("Usage: QM57 ");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Finished f = runToEnd(QStringLiteral(TQ_QM57_PATH), args);
        QCOMPARE(f.status, status);
        // Every text starts with an empty one, so startsWith() alone would let unexpected output
        // through where none is expected.
        QVERIFY2(out.isEmpty() ? f.out.isEmpty() : f.out.startsWith(out), f.out.constData());
        QVERIFY2(err.isEmpty() ? f.err.isEmpty() : f.err.startsWith(err), f.err.constData());
    }

    // Settings the service cannot run with: a line on stderr that names the
    // problem, exit status 2, and no update.
    void unusableSettings_data() {
        QTest::addColumn<QByteArray>("settings"); // "-": no settings file
        QTest::addColumn<QByteArray>("lastLine"); // %1: the settings file
        QTest::newRow("missing: the template is written")
            << QByteArray("-")
            << QByteArray("<3>There was no settings file: a template was written to \"%1\". Edit "
                          "it, then start the service again.");
        QTest::newRow("output path without a folder")
            << QByteArray("[Destinations]\r\nFull drive path and name for output file=page.htm\r\n")
            << QByteArray("<3>The output path \"page.htm\" in \"%1\" names no folder.");
    }
    void unusableSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, lastLine);
        ProgramFolder p;
        QVERIFY(p.install());
        if (settings != "-")
            writeFile(p.ini(), settings);
        const Finished f = runToEnd(QString::fromUtf8(p.exe()), {"--service"});
        QCOMPARE(f.status, 2);
        // Trimming drops the final newline; otherwise the last element would be empty instead of
        // the message.
        const QByteArrayList lines = f.err.trimmed().split('\n');
        QCOMPARE(lines.last(), QByteArray(lastLine).replace("%1", p.ini()));
        // "<3>" and "<4>" are the priorities that systemd's journal reads from stderr, error and
        // warning.
        for (const QByteArray& line : lines)
            QVERIFY2(line.startsWith("<3>") || line.startsWith("<4>"), line.constData());
        // Matters for the "-" row, where the written template has to hold this section. The other
        // row passes by the second condition.
        QVERIFY(readFile(p.ini()).contains("[Misc]") || settings != "-");
        QVERIFY(!QFile::exists(QString::fromUtf8(p.dir() + "page.htm")));
    }

    void unreadableSettingsAsAnOrdinaryUser() {
        // Root reads files whatever their mode, so the refusal can only be seen as another user,
        // and only root can switch to one.
        if (::geteuid() != 0)
            QSKIP("needs root to run the program as another user");
        E2E_REQUIRE_TOOLS("setpriv");
        ProgramFolder p;
        QVERIFY(p.install());
        // QTemporaryDir makes its folder for the owner alone. The other user needs to enter it to
        // start the program and reach the settings, so that only the file's own mode stops it.
        QFile::setPermissions(QString::fromUtf8(p.dir()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
        writeFile(p.ini(), "[Misc]\r\nHow many images=1\r\n");
        QVERIFY(QFile::setPermissions(QString::fromUtf8(p.ini()), QFileDevice::ReadOwner));
        // setpriv replaces itself with the program, so the status and stderr are the program's
        // own.
        const Finished f = runToEnd(QStringLiteral("setpriv"),
                                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                     QString::fromUtf8(p.exe()), "--service"});
        QCOMPARE(f.status, 2);
        QCOMPARE(f.err.trimmed(),
                 "<3>Unable to read the settings file \"" + p.ini() + "\": Permission denied");
    }

    // The whole life of a service: ready, updates on start-up, SIGUSR1 and
    // SIGHUP, watchdog pings, and an orderly stop on SIGTERM.
    void runsUnderTheServiceManager() {
        ProgramFolder p;
        QVERIFY(p.install());
        const QByteArray d = p.dir();
        for (const char* sub : {"s/cam1/Older", "s/cam2/Older", "web/Images"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + sub)));
        // Each camera gets one picture 360 seconds old and one 300 seconds old, so each has one to
        // keep and one to move to Older.
        makeCamera(d + "s/cam1", "Roof", 2, 300);
        makeCamera(d + "s/cam2", "Gate", 2, 300);
        // A picture changed moments ago is not swept: these wait out the quiet time.
        QTest::qWait(int(tq::fs::kQuietSeconds + 1) * 1000);
        // The test relies on 0 minutes giving no updates by the clock: the STATUS= count goes 1,
        // 2, 3 with the start, SIGUSR1 and SIGHUP. One path ends in a slash and the other does
        // not, and stream 2 has no label, so the page calls it "Img2".
        QByteArray settings = "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n"
                              "[Destinations]\r\nFull drive path and name for output file=" +
                              d +
                              "web/index.htm\r\n[Source Paths And Image Labels]\r\n"
                              "Root for source data=" +
                              d + "s/\r\nPath  1=cam1/\r\nLabel 1=Roof\r\nPath  2=cam2\r\n";
        writeFile(p.ini(), settings);
        // Bound before the service starts, because a datagram sent to a socket that is not there
        // is lost.
        NotifySocket systemd(d + "notify.sock");
        QVERIFY(systemd.bound());
        QProcessEnvironment env = serviceEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(d + "notify.sock"));
        // In microseconds, so 0.2 seconds; two pings come soon enough to wait for.
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
        e2e::Peer service(QString::fromUtf8(p.exe()), {"--service"}, env, true);
        QProcess& proc = service.process();

        // The QTRY macros run the event loop while they wait, so messages can be received in the
        // meantime.
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("READY=1") == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("STATUS=Last update ") == 1, 30000);
        QVERIFY(systemd.received.last().startsWith("STATUS=Last update "));
        QVERIFY2(systemd.received.last().endsWith(": 2 streams, 0 warnings"),
                 systemd.received.last().constData());
        QByteArray page = readFile(d + "web/index.htm");
        QVERIFY(page.contains("<p>Next two: <b>Roof</b> "));
        QVERIFY(page.contains(" and <b>Img2</b> "));
        for (const char* cam : {"cam1", "cam2"}) {
            QCOMPARE(
                QDir(QString::fromUtf8(d + "s/" + cam + "/Older")).entryList(QDir::Files).size(),
                1);
        }
        const QByteArray newest1 = newestIn(d + "s/cam1");
        // The published picture is the camera's newest, byte for byte.
        QCOMPARE(readFile(d + "web/Images/TmpImg01.jpg"), readFile(d + "s/cam1/" + newest1));
        QVERIFY(wholeJpeg(readFile(d + "web/Images/TmpImg02.jpg")));
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("WATCHDOG=1") >= 2, 30000);

        // SIGUSR1: an update now, with the picture that arrived meanwhile.
        makeCamera(d + "s/cam1", "Roof", 1, 0);
        const QByteArray newer = newestIn(d + "s/cam1");
        // If the newest picture had not changed, the comparison after the signal would prove
        // nothing.
        QVERIFY(newer != newest1);
        ::kill(pid_t(proc.processId()), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("STATUS=") == 2, 30000);
        QCOMPARE(readFile(d + "web/Images/TmpImg01.jpg"), readFile(d + "s/cam1/" + newer));
        // The picture that was newest before has joined the first one in Older.
        QCOMPARE(QDir(QString::fromUtf8(d + "s/cam1/Older")).entryList(QDir::Files).size(), 2);

        // SIGHUP: the settings read again, and an update with them.
        settings.replace("Label 1=Roof", "Label 1=Garden");
        writeFile(p.ini(), settings);
        ::kill(pid_t(proc.processId()), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("STATUS=") == 3, 30000);
        QVERIFY(readFile(d + "web/index.htm").contains("<p>Next two: <b>Garden</b> "));

        // A second copy on the same settings says so and ends; the first
        // goes on.
        const Finished second = runToEnd(QString::fromUtf8(p.exe()), {"--service"});
        // Status 1 tells this case from unusable settings, which give 2.
        QCOMPARE(second.status, 1);
        QCOMPARE(second.err,
                 "<3>Another QM57 is already running on \"" + p.ini() + "\"; this one ends.\n");
        QCOMPARE(proc.state(), QProcess::Running);

        // SIGTERM: ends at once when idle, with status 0.
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(proc.processId()), SIGTERM);
        QVERIFY(proc.waitForFinished(10000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        // waitForFinished() does not run the event loop, so notifications sent during the stop may
        // still be waiting to be read.
        QCoreApplication::processEvents();
        QTRY_COMPARE(systemd.count("STOPPING=1"), 1);
        QCOMPARE(readFile(p.ini()), settings); // never written
        const QByteArrayList lines = proc.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.first(), QByteArray("<6>Started: 2 streams, an update every 0 minutes"));
        QVERIFY(lines.contains("<6>Settings re-read: 2 streams, an update every 0 minutes"));
        QVERIFY(lines.contains("<6>Settings re-read: Label 1: \"Roof\" -> \"Garden\""));
        QCOMPARE(lines.last(), QByteArray("<6>Stopped"));
        // The start, two lines for the re-read and the stop: updates that go well add no line to
        // stderr.
        QCOMPARE(lines.size(), 4);
    }

    // SIGTERM during an update that waits on a file system: the service
    // lets it finish, then ends with status 0, promptly.
    void sigtermLetsTheRunningUpdateFinish() {
        E2E_REQUIRE_ROOT();
        ProgramFolder p;
        QVERIFY(p.install());
        const QByteArray d = p.dir();
        for (const char* sub : {"s/cam1/Older", "s/nas", "web/Images"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + sub)));
        makeCamera(d + "s/cam1", "Roof", 1, 0);
        writeFile(p.ini(), "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n"
                           "[Destinations]\r\nFull drive path and name for output file=" +
                               d +
                               "web/index.htm\r\n[Source Paths And Image Labels]\r\n"
                               "Root for source data=" +
                               d + "s/\r\nPath  1=cam1/\r\nPath  2=nas/cam2/\r\n");
        // The mount covers s/nas, so reading stream 2 at nas/cam2 blocks until release(). It is
        // declared before the service and therefore outlives it.
        HungMount hung(d + "s/nas");
        if (!hung.ok())
            QSKIP(qPrintable("needs a FUSE mount (root and /dev/fuse): " + hung.why()));
        NotifySocket systemd(d + "notify.sock");
        QProcessEnvironment env = serviceEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(d + "notify.sock"));
        e2e::Peer service(QString::fromUtf8(p.exe()), {"--service"}, env);
        QProcess& proc = service.process();
        // READY=1 arrives although the first update is stuck, so it does not wait for that update
        // to end.
        QTRY_VERIFY_WITH_TIMEOUT(systemd.count("READY=1") == 1, 30000);
        // Makes sure that SIGTERM falls within the update and not before it.
        QVERIFY(HungMount::waitedOnBy(proc.processId())); // the update waits on the folder
        ::kill(pid_t(proc.processId()), SIGTERM);
        QVERIFY(!proc.waitForFinished(1000)); // still in the update
        QCOMPARE(systemd.count("STATUS="), 0);
        // Started before the release, so the limit of one second covers the rest of the update as
        // well as the exit.
        QElapsedTimer clock;
        clock.start();
        hung.release();
        QVERIFY(proc.waitForFinished(10000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(proc.exitCode(), 0);
        // The status shows that the update was completed, not dropped, and that it was reported
        // before the process ended.
        QTRY_COMPARE(systemd.count("STATUS="), 1);
        QTRY_COMPARE(systemd.count("STOPPING=1"), 1);
        // These settings give no labels, so stream 1 appears as "Img1".
        QVERIFY(readFile(d + "web/index.htm").contains("<b>Img1</b>"));
    }
};

// The test class is defined in this .cpp, so the code moc generates for its Q_OBJECT has to be
// included below.
QTEST_MAIN(TestE2EService)
#include "test_e2e_service.moc"
