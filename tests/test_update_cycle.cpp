// The update cycle on the offscreen platform: Do It NOW, timer ticks, the
// minutes box, and whole updates on real stream folders.
#include "engine/update_runner.h"
#include "hung_mount.h"
#include "platform/file_system.h"
#include "platform/update_timer.h"
#include "window/main_window.h"
#include "window/messages_window.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

using namespace tqtest;

namespace {

const QString kNotANumber = QStringLiteral("You may only enter numbers in that edit box.");
const QString kOutOfRange = QStringLiteral("Minutes per update must be from 0 to 35791.");

// Three streams with pictures, a web folder with its scratch sub-folder.
// `misc` goes into [Misc], `page` is a [Page] section's keys.
void layWorkspace(ProgramFixture& f, const QByteArray& minutes = "15", const QByteArray& misc = {},
                  const QByteArray& page = {}) {
    const QByteArray d = f.dir();
    for (const char* sub : {"s/cam1/Older", "s/cam2/Older", "s/cam3/Older", "web/Images"})
        QDir().mkpath(QString::fromUtf8(d + sub));
    for (const char* cam : {"cam1", "cam2", "cam3"}) {
        writeFile(d + "s/" + cam + "/old.jpg", "old");
        setMtime(d + "s/" + cam + "/old.jpg", utcSeconds(2024, 1, 1));
        writeFile(d + "s/" + cam + "/new.jpg", QByteArray("new ") + cam);
        setMtime(d + "s/" + cam + "/new.jpg", utcSeconds(2024, 1, 2));
    }
    f.writeIni("[Misc]\r\nHow many images=3\r\nMinutes Per Update=" + minutes + "\r\n" + misc +
               (page.isEmpty() ? QByteArray() : "[Page]\r\n" + page) +
               "[Destinations]\r\nFull drive path and name for output file=" + d +
               "web/index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + d +
               "s/\r\nPath  1=cam1/\r\nPath  2=cam2/\r\nPath  3=cam3/\r\n");
}

void leaveMinutesBox(TQM57f1& w, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(w.eMinsPerUpdate, &out);
}

} // namespace

class TestUpdateCycle : public QObject {
    Q_OBJECT
  private slots:
    void wholeUpdate() {
        ProgramFixture f;
        layWorkspace(f);
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray d = f.dir();
        QVERIFY(f.gui.errorReports.isEmpty());
        QVERIFY(f.messages().lines().isEmpty());
        for (const char* n : {"1", "2", "3"}) {
            QCOMPARE(readFile(d + "web/Images/TmpImg0" + n + ".jpg"), "new cam" + QByteArray(n));
            QCOMPARE(readFile(d + "s/cam" + n + "/Older/old.jpg"), QByteArray("old"));
        }
        const QByteArray page = readFile(d + "web/index.htm");
        QVERIFY(
            page.contains("<p>Next two: <b>Img1</b> 02/01/2024 and <b>Img2</b> 02/01/2024\r\n"));
        QVERIFY(
            page.contains("<p>Labels/ datestamps  of next two images: <b>Img3</b> 02/01/2024\r\n"));
        QVERIFY(clickDoItNow(w)); // unchanged input, identical page
        QCOMPARE(readFile(d + "web/index.htm"), page);
    }

    // A picture closed in a stream folder is published without a click; the
    // program's own sweep into Older starts no update of its own.
    void arrivalPublishesWithoutAClick() {
        ProgramFixture f;
        layWorkspace(f, "0", "Seconds after a picture arrives=1\r\n");
        // The new picture is not from the future, and the one laid out before
        // has been unchanged for the quiet time, as a sweep wants.
        f.clock.utc = std::time(nullptr) + tq::fs::kQuietSeconds + 1;
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray d = f.dir();
        QCOMPARE(readFile(d + "web/Images/TmpImg02.jpg"), QByteArray("new cam2"));
        QSignalSpy started(w.updates, &tq::UpdateRunner::started);
        const QByteArray arrived = jpegBytes(4000, 7); // whole: published at once
        writeFile(d + "s/cam2/arrived.jpg", arrived);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(d + "web/Images/TmpImg02.jpg"), arrived, 20000);
        QVERIFY(waitUntilIdle(w));
        QCOMPARE(started.count(), 1);
        QCOMPARE(readFile(d + "s/cam2/Older/new.jpg"), QByteArray("new cam2"));
        QTest::qWait(3000); // three windows' length: the sweep did not open one
        QCOMPARE(started.count(), 1);
        QVERIFY(f.messages().lines().isEmpty());
    }

    // A stream whose picture is older than the limit is marked on the page,
    // told once when it turns stale and once when it comes back.
    void staleStreamsAndReloads() {
        ProgramFixture f;
        layWorkspace(f, "15", {},
                     "Minutes until a stream is stale=1\r\nSeconds between page reloads=30\r\n");
        const std::int64_t written = utcSeconds(2024, 1, 2);
        f.clock.utc = written + 5 * 60 + 30;
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray d = f.dir();
        QByteArray page = readFile(d + "web/index.htm");
        QVERIFY(page.startsWith("<html>\r\n<head>\r\n<meta http-equiv=\"refresh\" "
                                "content=\"30\">\r\n</head>\r\n"));
        const QByteArray mark = " <b class=\"stale\">(no new picture for 5 min)</b>";
        QVERIFY(page.contains("<p>Next two: <b>Img1</b> 02/01/2024" + mark + " and <b>Img2</b> " +
                              "02/01/2024" + mark + "\r\n"));
        QVERIFY(page.contains("<p>Labels/ datestamps  of next two images: <b>Img3</b> 02/01/2024" +
                              mark + "\r\n"));
        const auto endingWith = [&f](const QString& tail) {
            int n = 0;
            for (const QString& line : f.messages().lines())
                n += line.endsWith(tail) ? 1 : 0;
            return n;
        };
        for (const char* n : {"1", "2", "3"})
            QCOMPARE(endingWith(QStringLiteral("Stream %1 (Img%1): no new picture for 5 min")
                                    .arg(QLatin1String(n))),
                     1);
        f.clock.utc += 60;
        QVERIFY(clickDoItNow(w)); // still stale: no new lines, the minutes go on
        QCOMPARE(f.messages().lines().size(), 3);
        QVERIFY(readFile(d + "web/index.htm").contains("(no new picture for 6 min)"));

        writeFile(d + "s/cam1/fresh.jpg", "fresh");
        setMtime(d + "s/cam1/fresh.jpg", f.clock.utc - 10);
        QVERIFY(clickDoItNow(w));
        QCOMPARE(endingWith(QStringLiteral("Stream 1 (Img1): new pictures again")), 1);
        QCOMPARE(f.messages().lines().size(), 4);
        page = readFile(d + "web/index.htm");
        QVERIFY(!page.contains("<b>Img1</b> 02/01/2024 <b class"));
        QVERIFY(
            page.contains("<b>Img2</b> 02/01/2024 <b class=\"stale\">(no new picture for 6 min)"));
    }

    void doItNowLeavesTheCountdownAlone() {
        ProgramFixture f;
        layWorkspace(f);
        TQM57f1& w = f.start();
        const int countdowns = w.Timer1->countdownsStarted();
        QVERIFY(w.Timer1->isTicking());
        QVERIFY(clickDoItNow(w));
        QCOMPARE(w.Timer1->countdownsStarted(), countdowns);
        emit w.Timer1->tick();
        QVERIFY(waitUntilIdle(w));
        QCOMPARE(w.Timer1->countdownsStarted(), countdowns);
        QVERIFY(w.Timer1->isTicking());
    }

    // While an update runs "Do It NOW" is disabled, and the ticks and clicks
    // that arrive give exactly one more update, right after it.
    void requestsDuringAnUpdateGiveOneMore_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("requests");
        QTest::newRow("a tick, update succeeds") << false << 1;
        QTest::newRow("five ticks, update succeeds") << false << 5;
        QTest::newRow("a tick, update ends with an error") << true << 3;
    }
    void requestsDuringAnUpdateGiveOneMore() {
        QFETCH(bool, failing);
        QFETCH(int, requests);
        ProgramFixture f;
        layWorkspace(f);
        TQM57f1& w = f.start();
        if (failing)
            QVERIFY(QDir(QString::fromUtf8(f.dir() + "web")).removeRecursively());
        UpdateGate gate(f.clock);
        QSignalSpy finished(w.updates, &tq::UpdateRunner::finished);
        emit w.Timer1->tick();
        QVERIFY(gate.waitUntilHeld());
        QVERIFY(!w.buDoIt->isEnabled());
        for (int i = 0; i < requests; ++i)
            emit w.Timer1->tick();
        w.buDoIt->click(); // disabled: nothing
        QCOMPARE(finished.count(), 0);
        gate.open();
        QVERIFY(waitUntilIdle(w));
        QCOMPARE(finished.count(), 2);
        QVERIFY(w.buDoIt->isEnabled());
        QCOMPARE(f.gui.errorReports.size(), failing ? 2 : 0);
        QVERIFY(w.Timer1->isTicking()); // the timer goes on
    }

    // An error report waiting for OK does not stop the ticks from updating,
    // and the failures meanwhile do not stack further reports on it.
    void ticksGoOnWhileAnErrorReportWaits() {
        ProgramFixture f;
        layWorkspace(f);
        TQM57f1& w = f.start();
        QVERIFY(QDir(QString::fromUtf8(f.dir() + "web")).removeRecursively());
        QSignalSpy finished(w.updates, &tq::UpdateRunner::finished);
        int finishedWhileOpen = -1;
        f.gui.whileErrorReportOpen = [&] {
            if (finishedWhileOpen >= 0)
                return; // a later failure, after this report was answered
            const int before = finished.count();
            w.Timer1->setInterval(10); // milliseconds stand in for minutes here
            QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= before + 3, 30000);
            w.Timer1->setInterval(0);
            finishedWhileOpen = finished.count() - before;
            QCOMPARE(f.gui.errorReports.size(), 1);
        };
        QVERIFY(clickDoItNow(w));
        QVERIFY(waitUntilIdle(w));
        QVERIFY(finishedWhileOpen >= 3);
        QVERIFY(!f.gui.killed);
    }

    // A stream folder on a file system that stopped answering: the window
    // still answers, says where the update waits, and Quit closes it at once;
    // the program ends when the update returns, settings saved as usual.
    void windowAnswersWhileAFileSystemHangs() {
        ProgramFixture f;
        layWorkspace(f);
        const QByteArray mnt = f.dir() + "s/nas";
        QVERIFY(QDir().mkpath(QString::fromUtf8(mnt)));
        f.writeIni(readFile(f.iniPath()).replace("Path  2=cam2/", "Path  2=nas/cam2/"));
        HungMount hung(mnt);
        if (!hung.ok())
            QSKIP(qPrintable("needs a FUSE mount (root): " + hung.why()));
        TQM57f1& w = f.start();
        TQM57MsgsF1& messages = f.messages();
        w.show();
        messages.show();
        QSignalSpy finished(w.updates, &tq::UpdateRunner::finished);
        w.buDoIt->click();
        const QString waiting =
            QStringLiteral("The update has run for 10 seconds and is still waiting on ") +
            QString::fromUtf8(f.dir() + "s/nas/cam2/");
        const auto waitingLines = [&] {
            int n = 0;
            for (const QString& line : messages.lines())
                n += line.contains(u':' + waiting); // the folder, or a file in it
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(waitingLines(), 1, 30000);
        // The window answers: typed minutes are taken, a tick is queued.
        w.eMinsPerUpdate->setText(QStringLiteral("9"));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w.eMinsPerUpdate, &out);
        QCOMPARE(w.settings.values.minutes, 9);
        emit w.Timer1->tick();
        QVERIFY(!w.buDoIt->isEnabled());
        w.buQuit->click();
        QVERIFY(!w.isVisible());
        QVERIFY(!messages.isVisible());
        QCOMPARE(finished.count(), 0);
        hung.release();
        QVERIFY(waitUntilIdle(w));
        QCOMPARE(finished.count(), 1); // the queued tick does not run after Quit
        f.stop();
        QVERIFY(readFile(f.iniPath()).contains("Minutes Per Update=9\r\n"));
    }

    void minutesBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("letters") << "abc" << 15 << "15" << QStringList{kNotANumber};
        QTest::newRow("empty") << "" << 15 << "15" << QStringList{kNotANumber};
        QTest::newRow("trailing blank") << "20 " << 15 << "15" << QStringList{kNotANumber};
        QTest::newRow("leading blank") << " 20" << 20 << " 20" << QStringList();
        QTest::newRow("plus sign") << "+20" << 20 << "+20" << QStringList();
        QTest::newRow("hex prefix") << "$14" << 15 << "15" << QStringList{kNotANumber};
        QTest::newRow("zero stops automatic updates") << "0" << 0 << "0" << QStringList();
        QTest::newRow("negative") << "-5" << 15 << "15" << QStringList{kOutOfRange};
        QTest::newRow("too long for the timer")
            << "40000" << 15 << "15" << QStringList{kOutOfRange};
        QTest::newRow("longest") << "35791" << 35791 << "35791" << QStringList();
    }
    void minutesBox() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QFETCH(QString, shown);
        QFETCH(QStringList, messages);
        ProgramFixture f;
        layWorkspace(f, "7");
        TQM57f1& w = f.start();
        w.eMinsPerUpdate->setText(text);
        QTest::keyClick(w.eMinsPerUpdate, Qt::Key_Return); // Enter does nothing
        leaveMinutesBox(w, Qt::ActiveWindowFocusReason);   // nor does switching windows
        QCOMPARE(w.settings.values.minutes, 7);
        QVERIFY(f.gui.messages.isEmpty());
        leaveMinutesBox(w);
        QCOMPARE(w.settings.values.minutes, minutes);
        QCOMPARE(w.eMinsPerUpdate->text(), shown);
        QCOMPARE(f.gui.messages, messages);
        QCOMPARE(w.Timer1->interval(), std::uint32_t(minutes) * 60000u);
        QCOMPARE(w.Timer1->isTicking(), minutes > 0);
        QVERIFY(w.Timer1->isEnabled());
        f.stop();
        QVERIFY(readFile(f.iniPath())
                    .contains("Minutes Per Update=" + QByteArray::number(minutes) + "\r\n"));
    }

    void minutesFromSettings_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("1") << QByteArray("1") << 1 << QStringList();
        QTest::newRow("0") << QByteArray("0") << 0 << QStringList();
        QTest::newRow("negative") << QByteArray("-1") << 15 << QStringList{kOutOfRange};
        QTest::newRow("wraps in 32 bits") << QByteArray("71583") << 15 << QStringList{kOutOfRange};
    }
    void minutesFromSettings() {
        QFETCH(QByteArray, value);
        QFETCH(int, minutes);
        QFETCH(QStringList, messages);
        ProgramFixture f;
        layWorkspace(f, value);
        TQM57f1& w = f.start();
        QCOMPARE(f.gui.messages, messages);
        QCOMPARE(w.eMinsPerUpdate->text(), QString::number(minutes));
        QCOMPARE(w.Timer1->interval(), std::uint32_t(minutes) * 60000u);
        QVERIFY(f.gui.errorReports.isEmpty());
        f.stop();
        QVERIFY(readFile(f.iniPath())
                    .contains("Minutes Per Update=" + QByteArray::number(minutes) + "\r\n"));
    }
};

QTEST_MAIN(TestUpdateCycle)
#include "test_update_cycle.moc"
