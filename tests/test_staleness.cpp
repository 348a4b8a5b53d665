// Stale streams over a run of updates: the minutes for the page mark, and the
// Messages lines when a stream goes quiet and when it has new pictures again,
// once each. The last-write time comes from the file itself.
#include "engine/staleness.h"
#include "platform/file_system.h"
#include "test_support.h"

#include <QTest>
#include <cerrno>

using namespace tqtest;

namespace {

const std::int64_t kStart = utcSeconds(2024, 6, 1, 12, 0, 0);

// The system's code for a file that is not there.
#ifdef Q_OS_WIN
constexpr int kNoSuchFile = 2; // ERROR_FILE_NOT_FOUND
#else
constexpr int kNoSuchFile = ENOENT;
#endif

using LastWrites = std::array<std::optional<std::int64_t>, kMaxArr + 1>;

// "age,age,...": each stream's picture age in seconds at the update's start;
// "-" for a stream with no picture.
LastWrites lastWritesFrom(const QByteArray& ages) {
    LastWrites writes;
    const QByteArrayList parts = ages.split(',');
    for (int i = 0; i < parts.size(); ++i)
        if (parts[i] != "-")
            writes[i] = kStart - parts[i].toLongLong();
    return writes;
}

// The same form for the minutes of the page mark.
QByteArray marksOf(const tq::StalenessTracker::Result& r, int streams) {
    QByteArrayList parts;
    for (int i = 0; i < streams; ++i)
        parts << (r.staleMinutes[i] ? QByteArray::number(*r.staleMinutes[i]) : "-");
    return parts.join(',');
}

} // namespace

class TestStaleness : public QObject {
    Q_OBJECT
  private slots:
    // Each step is one update: picture ages in, marks and Messages lines out.
    void overUpdates_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QByteArrayList>("ages");
        QTest::addColumn<QByteArrayList>("marks");
        QTest::addColumn<QList<QStringList>>("messages");
        const QStringList none;
        QTest::newRow("quiet, still quiet, back, still back")
            << 10 << QByteArrayList{"300,60", "720,60", "1200,60", "60,60", "120,60"}
            << QByteArrayList{"-,-", "12,-", "20,-", "-,-", "-,-"}
            << QList<QStringList>{none,
                                  {"Stream 1 (Roof camera): no new picture for 12 min"},
                                  none,
                                  {"Stream 1 (Roof camera): new pictures again"},
                                  none};
        QTest::newRow("more than the limit, to the second")
            << 10 << QByteArrayList{"600,600", "601,660", "661,661"}
            << QByteArrayList{"-,-", "10,11", "11,11"}
            << QList<QStringList>{none,
                                  {"Stream 1 (Roof camera): no new picture for 10 min",
                                   "Stream 2: no new picture for 11 min"},
                                  none};
        QTest::newRow("stale from the first update, then quiet again")
            << 1 << QByteArrayList{"86400,0", "0,0", "61,0"}
            << QByteArrayList{"1440,-", "-,-", "1,-"}
            << QList<QStringList>{{"Stream 1 (Roof camera): no new picture for 1440 min"},
                                  {"Stream 1 (Roof camera): new pictures again"},
                                  {"Stream 1 (Roof camera): no new picture for 1 min"}};
        // No picture: no mark, no line; the stream keeps its state.
        QTest::newRow("picture gone while stale")
            << 5 << QByteArrayList{"600,-", "-,-", "-,-", "30,-"}
            << QByteArrayList{"10,-", "-,-", "-,-", "-,-"}
            << QList<QStringList>{{"Stream 1 (Roof camera): no new picture for 10 min"},
                                  none,
                                  none,
                                  {"Stream 1 (Roof camera): new pictures again"}};
        QTest::newRow("picture from the future")
            << 1 << QByteArrayList{"-3600,-"} << QByteArrayList{"-,-"} << QList<QStringList>{none};
        QTest::newRow("off") << 0 << QByteArrayList{"999999,999999", "0,0"}
                             << QByteArrayList{"-,-", "-,-"} << QList<QStringList>{none, none};
    }
    void overUpdates() {
        QFETCH(int, minutes);
        QFETCH(QByteArrayList, ages);
        QFETCH(QByteArrayList, marks);
        QFETCH(QList<QStringList>, messages);
        std::array<QByteArray, kMaxArr + 1> labels;
        labels[0] = "Roof camera";
        tq::StalenessTracker tracker(minutes);
        for (int step = 0; step < ages.size(); ++step) {
            const auto r = tracker.update(kStart, 2, lastWritesFrom(ages[step]), labels);
            QCOMPARE(marksOf(r, 2), marks[step]);
            QCOMPARE(r.messages, messages[step]);
        }
    }

    // Streams past those in use are neither marked nor reported.
    void onlyStreamsInUse() {
        tq::StalenessTracker tracker(1);
        const auto r = tracker.update(kStart, 1, lastWritesFrom("3600,3600"), {});
        QCOMPARE(marksOf(r, 2), QByteArray("60,-"));
        QCOMPARE(r.messages, QStringList{"Stream 1: no new picture for 60 min"});
    }

    void lastWriteTimeOfAFile() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/cam.jpg";
        writeFile(path, "jpeg");
        setMtime(path, kStart - 754);
        const auto t = tq::fs::lastWriteTime(path);
        QVERIFY(t.ok());
        QCOMPARE(*t, tq::utcFromSeconds(kStart - 754));

        const auto missing = tq::fs::lastWriteTime(path + ".gone");
        QVERIFY(!missing.ok());
        QCOMPARE(missing.failure().why, tq::Why::System);
        QCOMPARE(missing.failure().code, kNoSuchFile);
        QVERIFY(missing.failure().message.contains("cam.jpg.gone"));
    }
};

QTEST_MAIN(TestStaleness)
#include "test_staleness.moc"
