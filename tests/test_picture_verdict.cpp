// Whether a picture is taken, left while a writer may be at work, or called
// not whole: the rules every system shares, over a probe that answers as a
// file would, so no writer process is needed.
#include "platform/picture_verdict.h"

#include <QTest>

using namespace tq::fs;

// Needed before these types can go through addColumn() and QFETCH, which carry them in Qt's
// meta-type system. The macro has to stand outside all namespaces.
Q_DECLARE_METATYPE(tq::JpegShape)
Q_DECLARE_METATYPE(tq::fs::Verdict)
Q_DECLARE_METATYPE(tq::fs::Purpose)
Q_DECLARE_METATYPE(tq::fs::Look)

namespace {

using tq::JpegShape;

// A fixed moment, passed to the rules as their clock, so that no outcome depends on when or how
// slowly the tests run.
constexpr std::int64_t kNow = 1'700'000'000; // seconds since the epoch
constexpr std::int64_t kNs = 1'000'000'000;
constexpr tq::UtcTime kAt = tq::utcFromSeconds(kNow);

// Nanoseconds of a moment `age` seconds (and `ns` more) before kNow.
std::int64_t ago(std::int64_t age, std::int64_t ns = 0) {
    // A negative age lies ahead of kNow, and a negative ns makes the moment later: ago(3600, -1)
    // is one nanosecond after ago(3600). Values near 1.7e18 fit in 64 signed bits.
    return (kNow - age) * kNs - ns;
}

// A file as a system would tell it.
class FakeProbe final : public PictureProbe {
  public:
    bool writer{false};
    // Left empty, it plays a system that cannot tell the file's size and times.
    std::optional<FileVersion> now;
    JpegShape bytes{JpegShape::Whole};
    std::int64_t shapeAskedFor{-1}; // the size the last shape() was asked for

    bool writerAtWork() override { return writer; }
    std::optional<FileVersion> version() override { return now; }
    // Answers with the fixed shape whatever the size, and notes the size so a test can check how
    // far the caller asked to read. shapeAskedFor stays -1, which no file size can be, if the
    // caller never asks.
    JpegShape shape(std::int64_t size) override {
        shapeAskedFor = size;
        return bytes;
    }
};

} // namespace

// The rules get the time and the file's answers as arguments, so rows can sit exactly on a limit
// and one step short of it. Those rows use kQuietSeconds and kSettledSeconds by name and move
// along if the limits change.
class TestPictureVerdict : public QObject {
    Q_OBJECT

  private slots:
    // A copy's bytes, and the time of the picture they came from.
    void copiedBytes_data() {
        QTest::addColumn<JpegShape>("shape");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<Verdict>("expected");
        // A test row takes only values of the column's exact type. Passing through these
        // parameters turns kQuietSeconds and the plain numbers into qint64, which the tables
        // without this helper do with a cast.
        const auto row = [](const char* tag, JpegShape shape, qint64 size, qint64 age,
                            Purpose purpose, Verdict expected) {
            QTest::newRow(tag) << shape << size << age << purpose << expected;
        };
        const auto publish = Purpose::Publish, across = Purpose::MoveAcross;
        // A whole JPEG is taken at age 0: its bytes show that it is complete, so no quiet time is
        // needed.
        row("whole JPEG just written", JpegShape::Whole, 900, 0, publish, Verdict::Take);
        row("whole JPEG moved across", JpegShape::Whole, 900, 0, across, Verdict::Take);
        // Bytes that are no JPEG cannot show where they end, so age decides for publishing, and
        // the limit itself already counts as quiet.
        row("no JPEG, quiet", JpegShape::NotJpeg, 900, kQuietSeconds, publish, Verdict::Take);
        row("no JPEG, a second too soon", JpegShape::NotJpeg, 900, kQuietSeconds - 1, publish,
            Verdict::BeingWritten);
        row("no JPEG, empty", JpegShape::NotJpeg, 0, 3600, publish, Verdict::BeingWritten);
        row("no JPEG never crosses", JpegShape::NotJpeg, 900, 3600, across, Verdict::BeingWritten);
        row("cut short lately", JpegShape::Unfinished, 900, kSettledSeconds - 1, publish,
            Verdict::BeingWritten);
        // The verdict turns from waiting to refusing at exactly kSettledSeconds: until then the
        // rest may still arrive.
        row("cut short and settled", JpegShape::Unfinished, 900, kSettledSeconds, publish,
            Verdict::NotWhole);
        row("cut short and settled, across", JpegShape::Unfinished, 900, 3600, across,
            Verdict::NotWhole);
    }
    void copiedBytes() {
        QFETCH(JpegShape, shape);
        QFETCH(qint64, size);
        QFETCH(qint64, age);
        QFETCH(Purpose, purpose);
        QFETCH(Verdict, expected);
        QCOMPARE(ofCopy(shape, size, ago(age), kAt, purpose), expected);
    }

    void look_data() {
        QTest::addColumn<JpegShape>("shape");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<Look>("expected");
        QTest::newRow("whole") << JpegShape::Whole << qint64(0) << Look::Picture;
        // Looking is more lenient than copying: copiedBytes has young bytes of this shape still
        // being written.
        QTest::newRow("no JPEG") << JpegShape::NotJpeg << qint64(0) << Look::Picture;
        QTest::newRow("cut short lately")
            << JpegShape::Unfinished << qint64(kSettledSeconds - 1) << Look::Unfinished;
        QTest::newRow("cut short, settled")
            << JpegShape::Unfinished << qint64(kSettledSeconds) << Look::GivenUp;
    }
    void look() {
        QFETCH(JpegShape, shape);
        QFETCH(qint64, age);
        QFETCH(Look, expected);
        QCOMPARE(lookAt(shape, ago(age), kAt), expected);
    }

    void beforeCopying_data() {
        QTest::addColumn<bool>("writer");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<JpegShape>("shape");
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<Verdict>("expected");
        const auto publish = Purpose::Publish, across = Purpose::MoveAcross;
        // Taken though it is new and cut short: before a publish neither age nor shape counts,
        // because the copy's own bytes are judged by afterCopy().
        QTest::newRow("publish, nobody writing")
            << false << qint64(0) << JpegShape::Unfinished << publish << Verdict::Take;
        QTest::newRow("publish, a writer")
            << true << qint64(3600) << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("across, settled whole")
            << false << qint64(kSettledSeconds) << JpegShape::Whole << across << Verdict::Take;
        QTest::newRow("across, not settled") << false << qint64(kSettledSeconds - 1)
                                             << JpegShape::Whole << across << Verdict::BeingWritten;
        // A cut-short source is put off here even when settled, while the copy rules call the same
        // state NotWhole.
        QTest::newRow("across, settled but cut short")
            << false << qint64(3600) << JpegShape::Unfinished << across << Verdict::BeingWritten;
        QTest::newRow("across, settled, no JPEG")
            << false << qint64(3600) << JpegShape::NotJpeg << across << Verdict::BeingWritten;
        QTest::newRow("across, a writer")
            << true << qint64(3600) << JpegShape::Whole << across << Verdict::BeingWritten;
    }
    void beforeCopying() {
        QFETCH(bool, writer);
        QFETCH(qint64, age);
        QFETCH(JpegShape, shape);
        QFETCH(Purpose, purpose);
        QFETCH(Verdict, expected);
        FakeProbe source;
        source.writer = writer;
        source.bytes = shape;
        const FileVersion opened{ago(age), 900, ago(age)};
        // The same version as opened, so a refusal cannot come from a change in between.
        source.now = opened;
        QCOMPARE(beforeCopy(source, opened, kAt, purpose), expected);
        // The shape is expected to be asked for once a move across has no writer and a settled
        // source; in other rows shapeAskedFor is left unchecked. 900 is the size of the opened
        // version.
        if (purpose == Purpose::MoveAcross && !writer && age >= kSettledSeconds)
            QCOMPARE(source.shapeAskedFor, qint64(900));
    }

    // The source after its bytes were copied, and the copy.
    void afterCopying_data() {
        // Each word names one change made to source or copy in afterCopying(); an empty one
        // changes nothing. A misspelt word would match no branch there and quietly test the
        // unchanged case.
        QTest::addColumn<QString>("change");
        QTest::addColumn<JpegShape>("copyShape");
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<Verdict>("expected");
        const auto publish = Purpose::Publish, across = Purpose::MoveAcross;
        QTest::newRow("unchanged") << "" << JpegShape::Whole << publish << Verdict::Take;
        QTest::newRow("unchanged, across") << "" << JpegShape::Whole << across << Verdict::Take;
        QTest::newRow("source grew")
            << "source grew" << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("source rewritten at its size")
            << "source rewritten" << JpegShape::Whole << publish << Verdict::BeingWritten;
        // A change time can move without the bytes changing, as with a new mode, so it does not
        // spoil a finished copy. beforeRename() is stricter and refuses on it.
        QTest::newRow("only its change time moved")
            << "source re-dated" << JpegShape::Whole << publish << Verdict::Take;
        QTest::newRow("source gone from the system's view")
            << "source unknown" << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("a writer came")
            << "writer" << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("copy short")
            << "copy short" << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("copy unknown")
            << "copy unknown" << JpegShape::Whole << publish << Verdict::BeingWritten;
        QTest::newRow("copy cut short, settled")
            << "" << JpegShape::Unfinished << publish << Verdict::NotWhole;
        QTest::newRow("copy no JPEG, quiet")
            << "" << JpegShape::NotJpeg << publish << Verdict::Take;
        QTest::newRow("copy no JPEG, across")
            << "" << JpegShape::NotJpeg << across << Verdict::BeingWritten;
    }
    void afterCopying() {
        QFETCH(QString, change);
        QFETCH(JpegShape, copyShape);
        QFETCH(Purpose, purpose);
        QFETCH(Verdict, expected);
        const FileVersion before{ago(3600), 900, ago(3600)};
        FakeProbe source, copy;
        source.now = before;
        // The copy is written now, yet its "cut short, settled" row expects NotWhole: the age that
        // counts is the source's hour, not the copy's own time.
        copy.now = FileVersion{ago(0), 900, ago(0)};
        copy.bytes = copyShape;
        if (change == "source grew")
            source.now->size = 1200;
        // One nanosecond later at the same size, so comparing sizes or whole seconds would miss
        // the rewrite.
        if (change == "source rewritten")
            source.now->mtimeNs = ago(3600, -1);
        if (change == "source re-dated")
            source.now->ctimeNs = ago(0);
        if (change == "source unknown")
            source.now.reset();
        if (change == "writer")
            source.writer = true;
        if (change == "copy short")
            copy.now->size = 899;
        if (change == "copy unknown")
            copy.now.reset();
        QCOMPARE(afterCopy(source, before, copy, kAt, purpose), expected);
        // The copy's own size decides how far its bytes are read.
        if (expected != Verdict::BeingWritten)
            QCOMPARE(copy.shapeAskedFor, qint64(900));
    }

    // A rename on one file system, of a picture listed a moment ago.
    void beforeRenaming_data() {
        QTest::addColumn<QString>("change");
        // False leaves the listing without a change time; a changed one then cannot be noticed,
        // and the rename is allowed.
        QTest::addColumn<bool>("listedChangeTime");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<Verdict>("expected");
        QTest::newRow("quiet, unchanged") << "" << true << qint64(kQuietSeconds) << Verdict::Take;
        QTest::newRow("written a second ago")
            << "" << true << qint64(kQuietSeconds - 1) << Verdict::BeingWritten;
        QTest::newRow("written again since the listing")
            << "written" << true << qint64(30) << Verdict::BeingWritten;
        QTest::newRow("grew since the listing")
            << "grew" << true << qint64(30) << Verdict::BeingWritten;
        QTest::newRow("mode changed since the listing")
            << "changed" << true << qint64(30) << Verdict::BeingWritten;
        QTest::newRow("no change time listed") << "changed" << false << qint64(30) << Verdict::Take;
        QTest::newRow("a writer") << "writer" << true << qint64(30) << Verdict::BeingWritten;
        QTest::newRow("the system cannot tell")
            << "unknown" << true << qint64(30) << Verdict::BeingWritten;
    }
    void beforeRenaming() {
        QFETCH(QString, change);
        QFETCH(bool, listedChangeTime);
        QFETCH(qint64, age);
        QFETCH(Verdict, expected);
        DirEntry listed;
        listed.name = "p.jpg";
        listed.mtimeNs = ago(age);
        listed.mtime = kNow - age;
        listed.size = 900;
        if (listedChangeTime)
            listed.ctimeNs = ago(age);
        FakeProbe source;
        source.now = FileVersion{ago(age), 900, ago(age)};
        // At age 30 this is a write 29 seconds ago, long past the quiet time, so only the
        // difference from the listing can cause the refusal. The change time below is moved the
        // same way.
        if (change == "written")
            source.now->mtimeNs = ago(age - 1);
        if (change == "grew")
            source.now->size = 901;
        if (change == "changed")
            source.now->ctimeNs = ago(age - 1);
        if (change == "writer")
            source.writer = true;
        if (change == "unknown")
            source.now.reset();
        QCOMPARE(beforeRename(source, listed, kAt), expected);
    }

    // A change time within the quiet time, unless another clock stamped it.
    void changeTimes_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("lately");
        QTest::newRow("now") << qint64(0) << true;
        QTest::newRow("a second ago") << qint64(kQuietSeconds - 1) << true;
        QTest::newRow("quiet") << qint64(kQuietSeconds) << false;
        QTest::newRow("a minute ago") << qint64(60) << false;
        // A negative age is a moment ahead of the clock. Up to kSettledSeconds ahead still counts
        // as a recent change; one second more is put down to another clock and does not count.
        QTest::newRow("ahead within the settle time") << qint64(-kSettledSeconds) << true;
        QTest::newRow("far ahead") << qint64(-kSettledSeconds - 1) << false;
    }
    void changeTimes() {
        QFETCH(qint64, age);
        QFETCH(bool, lately);
        QCOMPARE(changedLately(ago(age), kAt), lately);
    }

    // The quiet time is 2 s to the nanosecond, whatever part of a second
    // the clock is at: a camera that sends its one name every 2.1 s is
    // quiet for a tenth of a second between two sends.
    void quietToTheNanosecond_data() {
        QTest::addColumn<qint64>("nowPastSecond"); // ns past kNow
        QTest::addColumn<qint64>("writtenAgo");    // ns before that moment
        QTest::addColumn<bool>("quiet");
        const qint64 quiet = kQuietSeconds * kNs;
        QTest::newRow("on the second, just quiet") << qint64(0) << quiet << true;
        QTest::newRow("on the second, a nanosecond short") << qint64(0) << quiet - 1 << false;
        QTest::newRow("a tenth past, quiet for a tenth more")
            << qint64(100'000'000) << quiet + 100'000'000 << true;
        QTest::newRow("nine tenths past, just quiet") << qint64(900'000'000) << quiet << true;
        // Here whole seconds would mislead: at kNow + 0.9 s the write lies a nanosecond after kNow
        // - 1.1 s. With fractions dropped that is 1,700,000,000 - 1,699,999,998 = 2, which would
        // pass as quiet.
        QTest::newRow("nine tenths past, a nanosecond short")
            << qint64(900'000'000) << quiet - 1 << false;
    }
    void quietToTheNanosecond() {
        QFETCH(qint64, nowPastSecond);
        QFETCH(qint64, writtenAgo);
        QFETCH(bool, quiet);
        const tq::UtcTime now = kAt + std::chrono::nanoseconds(nowPastSecond);
        QCOMPARE(quietFor(tq::nanosecondsOf(now) - writtenAgo, now, kQuietSeconds), quiet);
    }

    // What callers are told: the program's words, and why as a value.
    void refusals() {
        // Callers can branch on why, while message is the exact wording a person reads; code stays
        // 0 for both refusals.
        const tq::Failure writing = refusal(Verdict::BeingWritten);
        QCOMPARE(writing.why, tq::Why::BeingWritten);
        QCOMPARE(writing.message, QStringLiteral("still being written"));
        QCOMPARE(writing.code, 0);
        const tq::Failure cut = refusal(Verdict::NotWhole);
        QCOMPARE(cut.why, tq::Why::NotWhole);
        QCOMPARE(cut.message, QStringLiteral("not a whole picture"));
        QCOMPARE(cut.code, 0);
        // Only young, not being written: no line names it.
        QCOMPARE(refusal(Verdict::Young).why, tq::Why::Young);
    }
};

// The Q_OBJECT class is declared in this .cpp and not in a header, so its generated meta-object
// code has to be included here, after the class.
QTEST_MAIN(TestPictureVerdict)
#include "test_picture_verdict.moc"
