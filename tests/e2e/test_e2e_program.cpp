// The real program in a real X server: started from a prepared program
// folder, "Do It NOW" pressed, then "Quit"; then its files are checked.
#include "e2e_support.h"
#include "platform/file_system.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <unistd.h>

using namespace tqtest;

namespace {

// Starts QM57 on a private Xvfb display, finds its windows with xdotool, clicks at points computed
// from the configured placement and compares the files it leaves. One environment, whose DISPLAY
// names that display, goes to run(), geometryOf() and the program, so they all act on the same
// screen. run() returns trimmed standard output only, so a tool that fails without output gives an
// empty string. Effects that come later than a click are polled for with waitFor(). The pictures
// must be aged before the program starts, and the settings are read back only after it has ended.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// With --shell xdotool prints KEY=value lines, so "X=30" is stored as g["X"] == 30. Lines without
// exactly one '=' are dropped; a key that never came reads as 0.
QMap<QString, int> geometryOf(const QString& window, const QProcessEnvironment& env) {
    QMap<QString, int> g;
    for (const QString& line :
         run("xdotool", {"getwindowgeometry", "--shell", window}, env).split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() == 2)
            g[kv[0]] = kv[1].toInt();
    }
    return g;
}

// The condition is tested before the clock, so one that already holds succeeds at once. The limit
// is looked at only between tests: a slow condition can overrun it.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // qWait keeps the event loop running between two tests, which a plain sleep would not.
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestE2EProgram : public QObject {
    Q_OBJECT
  private slots:
    void doItNowThenQuit() {
        E2E_REQUIRE_TOOLS("Xvfb", "xdotool");
        int display = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        e2e::Peer xvfb("Xvfb", {QStringLiteral(":%1").arg(display), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp"});
        QVERIFY(waitFor(
            [&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); },
            15000));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
        env.insert("LANG", "en_GB.UTF-8");
        env.insert("TZ", "UTC");
        env.remove("LC_ALL");
        env.remove("LC_TIME");
        env.remove("QT_QPA_PLATFORM");

        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        for (const char* sub : {"bin", "cams/front/Older", "web/Images"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + sub)));
        QVERIFY(QFile::copy(TQ_QM57_PATH, QString::fromUtf8(d + "bin/QM57")));
        const QByteArray older = e2e::makeJpeg("older", 1), newest = e2e::makeJpeg("newest", 2);
        writeFile(d + "cams/front/a.jpg", older);
        setMtime(d + "cams/front/a.jpg", utcSeconds(2024, 5, 1, 8, 0, 0));
        writeFile(d + "cams/front/b.jpg", newest);
        setMtime(d + "cams/front/b.jpg", utcSeconds(2024, 5, 1, 9, 30, 4));
        // A picture changed moments ago is not swept: these wait out the quiet time.
        QTest::qWait(int(tq::fs::kQuietSeconds + 1) * 1000);
        writeFile(
            d + "bin/QM57ini.txt",
            "[Misc]\r\nHow many images=2\r\nMinutes Per Update=15\r\n\r\n"
            "[Source Paths And Image Labels]\r\nRoot for source data=" +
                d +
                "cams/\r\nPath  1=front\r\nLabel 1=Front door\r\nPath  2=back/\r\n"
                "[Destinations]\r\nFull drive path and name for output file=" +
                d +
                "web/"
                "index.htm\r\n[PosnAndSize]\r\nTop=20\r\nLeft=30\r\nHeight=300\r\nWidth=569\r\n");

        e2e::Peer program(QString::fromUtf8(d + "bin/QM57"), {}, env);
        const QString main = run("timeout",
                                 {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                  "^QM57- Tilequay, version 7 Feb 14 \\(a\\)$"},
                                 env)
                                 .section('\n', 0, 0);
        QVERIFY2(!main.isEmpty(), "the main window did not show");
        const QString messages =
            run("timeout",
                {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Messages$"}, env)
                .section('\n', 0, 0);
        QVERIFY2(!messages.isEmpty(), "the Messages window did not show");
        auto g = geometryOf(main, env);
        QCOMPARE(g["X"], 30);
        QCOMPARE(g["Y"], 20);
        // Placed under the main window when the main window was activated.
        QVERIFY(waitFor([&] { return geometryOf(messages, env)["Y"] == 20 + 300 + 40; }, 10000));
        const auto m = geometryOf(messages, env);
        QCOMPARE(m["X"], 30);
        QCOMPARE(m["WIDTH"], 569);
        QCOMPARE(m["HEIGHT"], 80);
        QVERIFY(!QFile::exists(QString::fromUtf8(d + "web/index.htm"))); // no update at start-up

        run("xdotool",
            {"mousemove", "--sync", QString::number(30 + 24 + 48), QString::number(20 + 8 + 12),
             "click", "1"},
            env);
        QVERIFY(
            waitFor([&] { return QFile::exists(QString::fromUtf8(d + "web/index.htm")); }, 10000));
        QTest::qWait(500);
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.start(TQ_XSHOT_PATH, {e2e::artifactPath("program.png")});
        QVERIFY(shot.waitForFinished(20000) && shot.exitCode() == 0);

        run("xdotool",
            {"mousemove", "--sync", QString::number(30 + 360 + 21), QString::number(20 + 8 + 12),
             "click", "1"},
            env);
        QVERIFY(program.process().waitForFinished(15000));
        QCOMPARE(program.process().exitCode(), 0);

        const QByteArray page = readFile(d + "web/index.htm");
        // The Windows build's end-to-end test compares the same file.
        QCOMPARE(page, dataFile("e2e_program_page.htm"));
        QCOMPARE(readFile(d + "web/Images/TmpImg01.jpg"), newest);
        QCOMPARE(readFile(d + "cams/front/Older/a.jpg"), older);
        QVERIFY(!QFile::exists(QString::fromUtf8(d + "cams/front/a.jpg")));
        const QByteArray ini = readFile(d + "bin/QM57ini.txt");
        QVERIFY2(ini.startsWith("[Misc]\r\nHow many images=2\r\nMinutes Per Update=15\r\n\r\n"
                                "[Source Paths And Image Labels]\r\nRoot for source data=" +
                                d +
                                "cams/\r\nPath  1=front/\r\nLabel 1=Front door\r\nPath  "
                                "2=back/\r\nLabel 2=Img2\r\n\r\n"),
                 ini.constData());
        QVERIFY(ini.endsWith("[PosnAndSize]\r\nTop=20\r\nLeft=30\r\nHeight=300\r\nWidth=569\r\n"));

        // The X server leaves nothing behind for the next run to step around.
        xvfb.stop();
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)));
    }
};

QTEST_MAIN(TestE2EProgram)
#include "test_e2e_program.moc"
