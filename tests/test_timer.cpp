// The update timer's countdown rules and the standard error report.
#include "app/error_report.h"
#include "platform/update_timer.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestTimer : public QObject {
    Q_OBJECT
  private slots:
    void ticksOncePerInterval() {
        tq::UpdateTimer timer;
        QSignalSpy ticks(&timer, &tq::UpdateTimer::tick);
        QVERIFY(timer.setInterval(100));
        QTest::qWait(300);
        QCOMPARE(ticks.count(), 0); // not enabled yet
        timer.setEnabled(true);
        QTest::qWait(550);
        QVERIFY2(ticks.count() >= 3 && ticks.count() <= 6,
                 qPrintable(QString::number(ticks.count())));
    }

    // Changing to the same interval leaves the countdown alone; a different
    // one restarts it from that moment.
    void countdownOnIntervalChange_data() {
        QTest::addColumn<uint>("second");
        QTest::addColumn<int>("ticksBy550");
        QTest::addColumn<int>("ticksBy950");
        // Same: ticks at 400 and 800 ms. New, set at 300 ms: at 701 and 1102 ms.
        QTest::newRow("same interval") << 400u << 1 << 2;
        QTest::newRow("new interval restarts") << 401u << 0 << 1;
    }
    void countdownOnIntervalChange() {
        QFETCH(uint, second);
        QFETCH(int, ticksBy550);
        QFETCH(int, ticksBy950);
        tq::UpdateTimer timer;
        QSignalSpy ticks(&timer, &tq::UpdateTimer::tick);
        QElapsedTimer clock;
        timer.setInterval(400);
        timer.setEnabled(true);
        clock.start();
        QTest::qWait(300);
        timer.setInterval(second);
        QTest::qWait(int(550 - clock.elapsed()));
        QCOMPARE(ticks.count(), ticksBy550);
        QTest::qWait(int(950 - clock.elapsed()));
        QCOMPARE(ticks.count(), ticksBy950);
    }

    void noTicks_data() {
        QTest::addColumn<uint>("interval");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero") << 0u << true;
        QTest::newRow("above 2^31 - 1 ms") << 2147483648u << false;
        QTest::newRow("largest") << 4294967295u << false;
    }
    void noTicks() {
        QFETCH(uint, interval);
        QFETCH(bool, accepted);
        tq::UpdateTimer timer;
        QSignalSpy ticks(&timer, &tq::UpdateTimer::tick);
        timer.setInterval(50);
        timer.setEnabled(true);
        QCOMPARE(timer.setInterval(interval), accepted);
        QTest::qWait(300);
        QCOMPARE(ticks.count(), 0);
        QVERIFY(timer.isEnabled());
        QVERIFY(timer.setInterval(50)); // usable again
        QTest::qWait(200);
        QVERIFY(ticks.count() >= 1);
    }

    void errorReportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("first");
        QTest::newRow("full stop added") << "Stream write error"
                                         << "Stream write error.";
        QTest::newRow("full stop kept") << "Done."
                                        << "Done.";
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
        QVERIFY(!tq::runGuarded(gui,
                                [] { throw tq::AppError(QStringLiteral("No timers available")); }));
        QCOMPARE(gui.errorReports.size(), 1);
        QVERIFY(gui.errorReports[0].startsWith(QStringLiteral("No timers available.\n\n")));
        QCOMPARE(gui.killed, !ok);
        QVERIFY(tq::runGuarded(gui, [] {}));
        QCOMPARE(gui.errorReports.size(), 1);
    }
};

QTEST_MAIN(TestTimer)
#include "test_timer.moc"
