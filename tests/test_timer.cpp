// The update timer's countdown rules and the standard error report.
#include "platform/update_timer.h"
#include "window/error_report.h"
#include "window_test_support.h"

#include <QSignalSpy>
#include <QTest>

class TestTimer : public QObject {
    Q_OBJECT
  private slots:
    // Ticks come only while enabled; the one real tick here waits with a
    // generous limit and returns as soon as it comes.
    void ticksWhileEnabled() {
        tq::UpdateTimer timer;
        // The spy is connected before the timer is enabled, so that no tick can be missed.
        QSignalSpy ticks(&timer, &tq::UpdateTimer::tick);
        QVERIFY(timer.setInterval(20));
        QVERIFY(!timer.isTicking()); // not enabled yet
        // Setting an interval on a disabled timer starts no countdown; enabling it does.
        QCOMPARE(timer.countdownsStarted(), 0);
        timer.setEnabled(true);
        QVERIFY(timer.isTicking());
        QVERIFY(ticks.wait(30000));
        timer.setEnabled(false);
        QVERIFY(!timer.isTicking());
    }

    // Changing to the same interval leaves the countdown alone; a different
    // one restarts it from that moment.
    void countdownOnIntervalChange_data() {
        QTest::addColumn<uint>("second");
        QTest::addColumn<int>("restarts");
        // The intervals are about 400 seconds, far longer than the test, so no tick comes in
        // between and the count moves only through the calls made here.
        QTest::newRow("same interval") << 400000u << 0;
        QTest::newRow("new interval restarts") << 400001u << 1;
    }
    void countdownOnIntervalChange() {
        QFETCH(uint, second);
        QFETCH(int, restarts);
        tq::UpdateTimer timer;
        timer.setInterval(400000);
        timer.setEnabled(true);
        const int before = timer.countdownsStarted();
        QCOMPARE(before, 1);
        QVERIFY(timer.setInterval(second));
        // One countdown ran before: 400000 again leaves the count at 1, while 400001 makes it 2.
        QCOMPARE(timer.countdownsStarted(), before + restarts);
        QVERIFY(timer.isTicking());
        QCOMPARE(timer.interval(), std::uint32_t(second));
    }

    void noTicks_data() {
        QTest::addColumn<uint>("interval");
        QTest::addColumn<bool>("accepted");
        // Zero is a valid setting that means no ticks. 2147483648 is one more than a signed 32-bit
        // count of milliseconds can hold, so it is refused.
        QTest::newRow("zero") << 0u << true;
        QTest::newRow("above 2^31 - 1 ms") << 2147483648u << false;
        QTest::newRow("largest") << 4294967295u << false;
    }
    void noTicks() {
        QFETCH(uint, interval);
        QFETCH(bool, accepted);
        tq::UpdateTimer timer;
        timer.setInterval(50);
        timer.setEnabled(true);
        QVERIFY(timer.isTicking());
        QCOMPARE(timer.setInterval(interval), accepted);
        // A refused interval stops the ticks as well: the earlier 50 ms countdown does not run on.
        QVERIFY(!timer.isTicking());
        // Enabled and ticking are separate states. The timer stays enabled without a usable
        // interval, which is why the next valid one starts it again with no call to setEnabled.
        QVERIFY(timer.isEnabled());
        QVERIFY(timer.setInterval(50)); // usable again
        QVERIFY(timer.isTicking());
    }

    void errorReportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("first");
        QTest::newRow("full stop added") << "Stream write error"
                                         << "Stream write error.";
        QTest::newRow("full stop kept") << "Done."
                                        << "Done.";
        // The last character counts: after the closing quote there is no full stop yet, so one is
        // added behind it.
        QTest::newRow("quote at the end") << "Unable to create file \"x\""
                                          << "Unable to create file \"x\".";
    }
    void errorReportText() {
        QFETCH(QString, message);
        QFETCH(QString, first);
        QCOMPARE(tq::errorReportText(message),
                 first + "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill "
                         "the program.");
    }

    void errorReportAnswers_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK returns to the program") << true;
        QTest::newRow("Cancel kills it") << false;
    }
    void errorReportAnswers() {
        QFETCH(bool, ok);
        tqtest::FakeGui gui;
        gui.answerErrorReportsWithOk = ok;
        // runGuarded returns false once the action has thrown, whether the answer is OK or Cancel;
        // the answer decides only whether the program is killed. The fake window just records
        // that, so the checks below still run.
        QVERIFY(!tq::runGuarded(gui,
                                [] { throw tq::AppError(QStringLiteral("No timers available")); }));
        QCOMPARE(gui.errorReports.size(), 1);
        QVERIFY(gui.errorReports[0].startsWith(QStringLiteral("No timers available.\n\n")));
        QCOMPARE(gui.killed, !ok);
        // An action that throws nothing gives true and adds no report, so the count stays at 1.
        QVERIFY(tq::runGuarded(gui, [] {}));
        QCOMPARE(gui.errorReports.size(), 1);
    }
};

QTEST_MAIN(TestTimer)
#include "test_timer.moc"
