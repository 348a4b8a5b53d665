// Stamps: a file's last-write time in local time at the moment of listing,
// in two-second steps, held within the years 1980 to 2107.
#include "core/date_time.h"
#include "harvest/stamps.h"
#include "platform/clock.h"
#include "test_support.h"

#include <QTest>

using tq::CivilDateTime;
using tqtest::utcSeconds;
// QTest keeps table cells as QVariant, so the struct must be a known metatype before a column of
// it can be added or fetched.
Q_DECLARE_METATYPE(CivilDateTime)

class TestStamps : public QObject {
    Q_OBJECT
  private slots:
    // Both times are UTC seconds; the expected value is the civil time in the row's zone, with the
    // offset valid at listedAt.
    void stamps_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("mtime");
        QTest::addColumn<qint64>("listedAt");
        QTest::addColumn<CivilDateTime>("expected");
        const qint64 june = utcSeconds(2024, 6, 1, 12);
        const qint64 december = utcSeconds(2024, 12, 1, 12);
        QTest::newRow("even second")
            << QByteArray("UTC") << qint64(utcSeconds(2024, 6, 1, 10, 0, 0)) << june
            << CivilDateTime{2024, 6, 1, 10, 0, 0};
        QTest::newRow("odd second falls to even")
            << QByteArray("UTC") << qint64(utcSeconds(2024, 6, 1, 10, 0, 1)) << june
            << CivilDateTime{2024, 6, 1, 10, 0, 0};
        QTest::newRow("next step") << QByteArray("UTC") << qint64(utcSeconds(2024, 6, 1, 10, 0, 2))
                                   << june << CivilDateTime{2024, 6, 1, 10, 0, 2};
        QTest::newRow("summer file listed in summer")
            << QByteArray("Europe/Berlin") << qint64(utcSeconds(2024, 6, 1, 8)) << june
            << CivilDateTime{2024, 6, 1, 10, 0, 0};
        // Berlin is at +2 h in June but +1 h at this listing, so 08:00 UTC becomes 09:00; an
        // offset taken at the file's own time would give 10:00.
        QTest::newRow("summer file listed in winter takes winter offset")
            << QByteArray("Europe/Berlin") << qint64(utcSeconds(2024, 6, 1, 8)) << december
            << CivilDateTime{2024, 6, 1, 9, 0, 0};
        // 03:00:01 UTC less 5 h is 22:00:01 on the day before, and the odd second then falls to
        // 22:00:00.
        QTest::newRow("west of UTC crosses midnight")
            << QByteArray("America/New_York") << qint64(utcSeconds(2024, 1, 10, 3, 0, 1))
            << december << CivilDateTime{2024, 1, 9, 22, 0, 0};
        QTest::newRow("half-hour zone")
            << QByteArray("Asia/Kolkata") << qint64(utcSeconds(2024, 1, 10, 3, 0, 0)) << december
            << CivilDateTime{2024, 1, 10, 8, 30, 0};
        QTest::newRow("first step of 1980")
            << QByteArray("UTC") << qint64(utcSeconds(1980, 1, 1, 0, 0, 1)) << june
            << CivilDateTime{1980, 1, 1, 0, 0, 0};
        QTest::newRow("before 1980 held at its start")
            << QByteArray("UTC") << qint64(utcSeconds(1975, 5, 5)) << june
            << CivilDateTime{1980, 1, 1, 0, 0, 0};
        // Zero seconds is a real time in 1970, so it is held at the start of 1980; stamps() also
        // checks that no row yields 0.
        QTest::newRow("the epoch is no stamp 0")
            << QByteArray("UTC") << qint64(0) << june << CivilDateTime{1980, 1, 1, 0, 0, 0};
        // Second 59 is odd and falls to 58, the same value the next row is held at.
        QTest::newRow("last step of 2107")
            << QByteArray("UTC") << qint64(utcSeconds(2107, 12, 31, 23, 59, 59)) << june
            << CivilDateTime{2107, 12, 31, 23, 59, 58};
        QTest::newRow("after 2107 held at its end")
            << QByteArray("UTC") << qint64(utcSeconds(2200, 1, 1)) << june
            << CivilDateTime{2107, 12, 31, 23, 59, 58};
        // 23:30 UTC plus 1 h is 00:30 in 1980. Holding the time to the range before adding the
        // offset would give 01:00 instead.
        QTest::newRow("local shift moves into 1980")
            << QByteArray("Europe/Berlin") << qint64(utcSeconds(1979, 12, 31, 23, 30)) << december
            << CivilDateTime{1980, 1, 1, 0, 30, 0};
    }
    void stamps() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, mtime);
        QFETCH(qint64, listedAt);
        QFETCH(CivilDateTime, expected);
        // Must stand before the offset is read, and lasts to the end of the function, so the old
        // TZ returns even after a skip or a failed check.
        tqtest::ScopedTimeZone zone(tz.constData());
        if (!zone.inEffect())
            QSKIP("the time zone of one process cannot be set here");
        const tq::SystemClock clock;
        const TDateTime stamp = tq::stampFromFileTime(mtime, clock.utcOffsetAt(listedAt));
        QVERIFY(stamp != 0);
        QCOMPARE(tq::decodeDateTime(stamp), expected);
    }

    void stampsOrderLikeFileTimes() {
        // Within one listing every entry has the same offset, so stamps sort
        // as the times do, equal only within one two-second step.
        const long offset = 3600;
        // An even second: t + 1 is 00:59:59 and shares the step of t, while t + 2 is 01:00:00 and
        // opens the next.
        const qint64 t = utcSeconds(2024, 3, 31, 0, 59, 58);
        QCOMPARE(tq::stampFromFileTime(t + 1, offset), tq::stampFromFileTime(t, offset));
        QVERIFY(tq::stampFromFileTime(t + 2, offset) > tq::stampFromFileTime(t + 1, offset));
        QVERIFY(tq::stampFromFileTime(t + 3600 * 24 * 365, offset) >
                tq::stampFromFileTime(t, offset));
    }
};

QTEST_MAIN(TestStamps)
#include "test_stamps.moc"
