// The loop both front-ends run, with no window and no files: the minutes it
// takes, the requests that reach the runner, and the stop that lets a
// running update end first. The updates are stand-ins that wait for the test.
#include "core/update_context.h"
#include "engine/update_loop.h"
#include "platform/clock.h"
#include "platform/update_timer.h"
#include "settings/load_settings.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <memory>

namespace {

constexpr int kEventWaitMs = 30000;

class StillClock : public tq::Clock {
  public:
    tq::UtcTime now() const override { return {}; }
    long utcOffsetAt(std::int64_t) const override { return 0; }
};

// A loop whose updates run until the test lets them end.
class LoopRig {
  public:
    LoopRig()
        : loop(
              [this] {
                  return [this](tq::UpdateContext&) {
                      m_held.release();
                      m_open.acquire();
                      return tq::UpdateResult{};
                  };
              },
              [this] {
                  return std::make_unique<tq::UpdateContext>(m_clock, [](const QString&) {});
              },
              m_clock, [this](const QString& line) { told << line; },
              [this](const QString& line) { refused << line; }) {}
    ~LoopRig() {
        m_open.release(1000); // the loop waits for a running update as it goes
    }
    // The running update has begun; the loop's events go on meanwhile (the
    // next update starts from them).
    bool waitUntilHeld() {
        return QTest::qWaitFor([this] { return m_held.tryAcquire(); }, kEventWaitMs);
    }
    // Lets one update end.
    void open() { m_open.release(); }

    QStringList told;
    QStringList refused;

  private:
    StillClock m_clock;
    QSemaphore m_held;
    QSemaphore m_open;

  public:
    tq::UpdateLoop loop;
};

} // namespace

class TestUpdateLoop : public QObject {
    Q_OBJECT
  private slots:
    // Minutes out of range are refused once, with the window's and the
    // service's text, and the default is taken; 0 gives no ticks.
    void minutes_data() {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QStringList>("refused");
        const QStringList outOfRange{QStringLiteral("Minutes per update must be from 0 to 35791.")};
        QTest::newRow("zero stops automatic updates") << 0 << 0 << QStringList();
        QTest::newRow("one") << 1 << 1 << QStringList();
        QTest::newRow("longest") << 35791 << 35791 << QStringList();
        QTest::newRow("one too many") << 35792 << 15 << outOfRange;
        QTest::newRow("wraps in 32 bits") << 71583 << 15 << outOfRange;
        QTest::newRow("negative") << -1 << 15 << outOfRange;
        QTest::newRow("lowest") << std::numeric_limits<int>::min() << 15 << outOfRange;
    }
    void minutes() {
        QFETCH(int, given);
        QFETCH(int, taken);
        QFETCH(QStringList, refused);
        LoopRig rig;
        QCOMPARE(rig.loop.setMinutes(given), taken);
        QVERIFY(!rig.loop.timer().isEnabled()); // not before start
        rig.loop.start(tq::Settings{}, QByteArray());
        QCOMPARE(rig.refused, refused);
        QVERIFY(rig.told.isEmpty());
        QCOMPARE(rig.loop.timer().interval(), std::uint32_t(taken) * 60u * 1000u);
        QVERIFY(rig.loop.timer().isEnabled());
        QCOMPARE(rig.loop.timer().isTicking(), taken > 0);
    }

    // Ticks and requests while an update runs give exactly one more, right
    // after it, then the loop is idle.
    void requestsDuringAnUpdateGiveOneMore_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("requests");
        QTest::newRow("a tick") << 1 << 0;
        QTest::newRow("five ticks") << 5 << 0;
        QTest::newRow("Do It NOW") << 0 << 1;
        QTest::newRow("ticks and Do It NOW") << 3 << 2;
    }
    void requestsDuringAnUpdateGiveOneMore() {
        QFETCH(int, ticks);
        QFETCH(int, requests);
        LoopRig rig;
        rig.loop.setMinutes(15);
        rig.loop.start(tq::Settings{}, QByteArray());
        QSignalSpy started(&rig.loop, &tq::UpdateLoop::started);
        QSignalSpy finished(&rig.loop, &tq::UpdateLoop::finished);
        QSignalSpy idle(&rig.loop, &tq::UpdateLoop::idle);
        rig.loop.request();
        QVERIFY(rig.waitUntilHeld());
        for (int i = 0; i < ticks; ++i)
            emit rig.loop.timer().tick();
        for (int i = 0; i < requests; ++i)
            rig.loop.request();
        QCOMPARE(started.count(), 1);
        rig.open();
        QVERIFY(rig.waitUntilHeld());
        rig.open();
        QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, kEventWaitMs);
        QCOMPARE(started.count(), 2);
        QCOMPARE(finished.count(), 2);
        QVERIFY(rig.loop.timer().isTicking()); // the timer goes on
    }

    // Stopping: the timer and the requests end at once, a request waiting
    // for the running update is forgotten, and `stopped` comes once, when no
    // update runs any more.
    void stopSequence_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("waiting"); // requests waiting for the running update
        QTest::newRow("idle") << false << 0;
        QTest::newRow("an update running") << true << 0;
        QTest::newRow("an update running, one more asked for") << true << 1;
        QTest::newRow("an update running, ticks meanwhile") << true << 4;
    }
    void stopSequence() {
        QFETCH(bool, running);
        QFETCH(int, waiting);
        LoopRig rig;
        rig.loop.setMinutes(15);
        rig.loop.start(tq::Settings{}, QByteArray());
        QSignalSpy started(&rig.loop, &tq::UpdateLoop::started);
        QSignalSpy finished(&rig.loop, &tq::UpdateLoop::finished);
        QSignalSpy stopped(&rig.loop, &tq::UpdateLoop::stopped);
        if (running) {
            rig.loop.request();
            QVERIFY(rig.waitUntilHeld());
            for (int i = 0; i < waiting; ++i)
                emit rig.loop.timer().tick();
        }
        rig.loop.stop();
        QVERIFY(rig.loop.isStopping());
        QVERIFY(!rig.loop.timer().isEnabled());
        QVERIFY(!rig.loop.timer().isTicking());
        QCOMPARE(stopped.count(), running ? 0 : 1);
        // Nothing starts once stopping, however asked.
        rig.loop.request();
        emit rig.loop.timer().tick();
        rig.loop.stop();
        QCOMPARE(started.count(), running ? 1 : 0);
        if (running) {
            QCOMPARE(finished.count(), 0);
            rig.open();
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kEventWaitMs);
            QCOMPARE(finished.count(), 1); // the waiting request was forgotten
        }
        rig.loop.request();
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), running ? 1 : 0);
        QCOMPARE(stopped.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUpdateLoop)
#include "test_update_loop.moc"
