// The history: its settings, the decode path and its limits, the decoding
// process, and the pages and copies made from Older over several runs.
#include "core/update_context.h"
#include "engine/update.h"
#include "history/copy_maker.h"
#include "history/decoder_process.h"
#include "history/history.h"
#include "history/history_names.h"
#include "page/compose_page.h"
#include "settings/history_settings.h"
#include "settings/ini_file.h"
#include "settings/load_settings.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <turbojpeg.h>

using namespace tq;
using namespace tqtest;

namespace {

// The joined name is a temporary that lives until the full expression ends, so the pointer stays
// valid for the whole dataFile call.
QByteArray picture(const char* name) {
    return dataFile((QByteArray("history/") + name).constData());
}

// Reads the header only, with no pixels decoded. A header that cannot be read gives QSize(), which
// is invalid and so equals none of the expected sizes: a broken copy fails the comparison without
// a check of its own.
QSize jpegSize(const QByteArray& jpeg) {
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, sub = 0, cs = 0;
    const int rc = tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                       (unsigned long)jpeg.size(), &w, &ht, &sub, &cs);
    // Released before the result is looked at, so the failing path frees the handle too.
    tjDestroy(h);
    return rc == 0 ? QSize(w, ht) : QSize();
}

// Two streams' Older folders and a history folder in a temporary directory.
struct Archive {
    // Members are initialised in the order they are declared and destroyed in reverse. ctx is
    // built from clock and told and must stay below them, and the directory, being first, goes
    // last.
    QTemporaryDir tmp;
    FakeClock clock;
    ToldLines told;
    UpdateContext ctx{clock, told.tell()};
    RegionalSettings regional;
    HistoryInput in;
    // Raised by the decoder from counting(). Tests compare it between runs to tell copies made
    // afresh from copies found on disk.
    std::atomic<int> decodes{0};

    Archive() {
        const QByteArray root = tmp.path().toUtf8() + '/';
        for (const char* s : {"cam1/Older/", "cam2/Older/"})
            QDir().mkpath(QString::fromUtf8(root + s));
        // Only web is made here. The history folder inside it does not exist before the first run,
        // so the tests also cover a start from nothing.
        QDir().mkpath(QString::fromUtf8(root + "web"));
        // The trailing slash matters: file(), exists() and the tests append relative names to this
        // directly.
        in.folder = root + "web/history/";
        // Widths of the picture and the thumbnail, in that order. The sample plain.jpg is 96 x 64,
        // so both call for real scaling.
        in.sizes = {48, 16};
        in.streams = {{"Front & door", root + "cam1/Older/"}, {"Yard", root + "cam2/Older/"}};
        clock.utc = utcSeconds(2026, 3, 2, 12);
    }
    // The returned function keeps a pointer to this Archive, so the Archive must outlive any
    // History that holds it. The tests get this by declaring the Archive first.
    Decoder counting() {
        return [this](const QByteArray& jpeg, CopySizes sizes) {
            // Counted before the work, so a picture that turns out to be unusable counts as well.
            ++decodes;
            return makeCopies(jpeg, sizes);
        };
    }
    // Places a picture in a stream's Older folder. The stream is counted from 0 here but from 01
    // in the history: stream 0, name a.jpg and 08:00:00 on 1 March end up as
    // 01/2026-03-01/080000-a.jpg.
    void put(int stream, const QByteArray& name, std::int64_t utc,
             const char* source = "plain.jpg") {
        const QByteArray path = in.streams[std::size_t(stream)].olderPath + name;
        writeFile(path, picture(source));
        // Has to follow the write, which would otherwise leave the real time on the file. Both the
        // day folder and the time in the copy's name come from this value.
        setMtime(path, utc);
    }
    // QVERIFY returns from the function it stands in, which is why this helper returns void. On
    // failure the calling test is marked as failed but runs on.
    void remove(int stream, const QByteArray& name) {
        QVERIFY(QFile::remove(QString::fromUtf8(in.streams[std::size_t(stream)].olderPath + name)));
    }
    QByteArray file(const QByteArray& rel) const { return readFile(in.folder + rel); }
    bool exists(const QByteArray& rel) const {
        return QFileInfo::exists(QString::fromUtf8(in.folder + rel));
    }
};

// Compares a page byte for byte with its stored file. With TQ_WRITE_GOLDEN set, even to nothing,
// the stored file is first replaced by the actual page, so the comparison then proves nothing and
// the changed files need reading by eye.
void compareGolden(const QByteArray& actual, const char* name) {
    const QByteArray path = QByteArray(TQ_TEST_DATA_DIR "/history/") + name;
    if (qEnvironmentVariableIsSet("TQ_WRITE_GOLDEN"))
        writeFile(path, actual);
    QCOMPARE(actual, readFile(path));
}

// Every src and href of a page that names a picture is there.
void checkNamedFilesExist(const QByteArray& pagePath) {
    const QString page = QString::fromUtf8(readFile(pagePath));
    // Links are resolved against the page's own folder, as a browser would do, so a day page in
    // 01/ and the index above it can both be checked.
    const QString folder = QFileInfo(QString::fromUtf8(pagePath)).path() + u'/';
    static const QRegularExpression ref(QStringLiteral("(?:src|href)=\"([^\"]+)\""));
    for (auto it = ref.globalMatch(page); it.hasNext();) {
        // The target is taken as written, with no percent escapes or entities decoded. A page
        // passes only if its links match the names on disk exactly; a page without links passes
        // too, so its content needs a separate check.
        const QString target = it.next().captured(1);
        QVERIFY2(QFileInfo::exists(folder + target), qPrintable(target));
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the test of the same name, which then runs once per row.
class TestHistory : public QObject {
    Q_OBJECT
  private slots:
    void settings_data();
    void settings();
    void copies_data();
    void copies();
    void hostile_data();
    void hostile();
    void decoderProcess_data();
    void decoderProcess();
    void daysAndStreams();
    void followsDeletions();
    void crashBetweenCopiesAndPages();
    void hostileInOlder();
    void decoderMissing();
    void backlogNewestFirst();
    void livePageLink();
    void besideTheUpdates();
};

// Where a value is refused, the row expects an empty folder and both widths back at 240 and 1280:
// one bad value turns the whole history off instead of leaving it half configured.
void TestHistory::settings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<int>("thumbnail");
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<int>("complaints");
    QTest::newRow("absent") << QByteArray("[Misc]\r\n") << QByteArray() << 240 << 1280 << 0;
    // Without a folder the history is off, so the unusable width beside it raises no complaint.
    QTest::newRow("empty folder") << QByteArray("[History]\r\nFolder=\r\nThumbnail width=x\r\n")
                                  << QByteArray() << 240 << 1280 << 0;
    // The folder comes back with a slash added, so that names can be appended to it.
    QTest::newRow("defaults") << QByteArray("[History]\r\nFolder=history\r\n")
                              << QByteArray("history/") << 240 << 1280 << 0;
    // 16 is accepted as a thumbnail width, and 0 as a picture width, where it means the picture's
    // own size. The next row shows that 0 is refused for the thumbnail.
    QTest::newRow("widths") << QByteArray("[History]\r\nFolder=h/\r\nThumbnail width=16\r\n"
                                          "Picture width=0\r\n")
                            << QByteArray("h/") << 16 << 0 << 0;
    QTest::newRow("thumbnail 0") << QByteArray("[History]\r\nFolder=h/\r\nThumbnail width=0\r\n")
                                 << QByteArray() << 240 << 1280 << 1;
    // Both faults are reported in one reading: "big" is no number and 15 is too small.
    QTest::newRow("two bad") << QByteArray("[History]\r\nFolder=h/\r\nThumbnail width=big\r\n"
                                           "Picture width=15\r\n")
                             << QByteArray() << 240 << 1280 << 2;
    QTest::newRow("too wide") << QByteArray("[History]\r\nFolder=h/\r\nPicture width=8193\r\n")
                              << QByteArray() << 240 << 1280 << 1;
    QTest::newRow("absolute") << QByteArray("[History]\r\nFolder=/var/www/\r\n") << QByteArray()
                              << 240 << 1280 << 1;
    QTest::newRow("drive") << QByteArray("[History]\r\nFolder=C:\\www\r\n") << QByteArray() << 240
                           << 1280 << 1;
    // Begins inside the output folder, but the two steps up leave it: a/.. is back at the start
    // and the next .. is above it.
    QTest::newRow("step up") << QByteArray("[History]\r\nFolder=a/../../etc\r\n") << QByteArray()
                             << 240 << 1280 << 1;
    // The folder is written into an href on the live page, where a quote would end the attribute
    // early.
    QTest::newRow("quote") << QByteArray("[History]\r\nFolder=a\"b\r\n") << QByteArray() << 240
                           << 1280 << 1;
}

void TestHistory::settings() {
    QFETCH(QByteArray, ini);
    std::vector<Notice> notices;
    const HistorySettings h = readHistorySettings(IniDocument::parse(ini), notices);
    QTEST(h.folder, "folder");
    QTEST(int(h.thumbnailWidth), "thumbnail");
    QTEST(int(h.pictureWidth), "pictureWidth");
    QTEST(int(h.complaints.size()), "complaints");
    // Each complaint has its matching notice, so the number of both must agree.
    QCOMPARE(int(notices.size()), h.complaints.size());
    for (const QString& c : h.complaints)
        QVERIFY2(c.contains(u"[History]") && c.contains(u"the history is off"), qPrintable(c));
}

// The source plain.jpg is 96 x 64. Heights are rounded down: a width of 48 gives 32, and a
// thumbnail of 16 gives 16 * 32 / 48 = 10.67, so 10.
void TestHistory::copies_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<int>("thumbnailWidth");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("scaled in the DCT")
        << QByteArray("plain.jpg") << 48 << 16 << QSize(48, 32) << QSize(16, 10);
    // The thumbnail's height follows from the finished picture, not from the source: 40 * 64 / 96
    // = 26.67 gives 26, then 30 * 26 / 40 = 19.5 gives 19. Measured from the source it would be
    // 20.
    QTest::newRow("between scales")
        << QByteArray("plain.jpg") << 40 << 30 << QSize(40, 26) << QSize(30, 19);
    QTest::newRow("own size") << QByteArray("plain.jpg") << 0 << 24 << QSize(96, 64)
                              << QSize(24, 16);
    // Widths beyond the source leave the size alone; nothing is scaled up.
    QTest::newRow("never larger") << QByteArray("plain.jpg") << 500 << 200 << QSize(96, 64)
                                  << QSize(96, 64);
    // For a picture turned on its side the configured width ends up as the height: 48 gives 32 x
    // 48, and 16 gives 10 x 16.
    QTest::newRow("turned by EXIF")
        << QByteArray("turned.jpg") << 48 << 16 << QSize(32, 48) << QSize(10, 16);
    QTest::newRow("progressive") << QByteArray("progressive.jpg") << 48 << 16 << QSize(48, 32)
                                 << QSize(16, 10);
}

void TestHistory::copies() {
    QFETCH(QByteArray, file);
    QFETCH(int, pictureWidth);
    QFETCH(int, thumbnailWidth);
    const QByteArray source = picture(file.constData());
    const MadeCopies made = makeCopies(source, {pictureWidth, thumbnailWidth});
    QVERIFY2(made.ok(), qPrintable(made.detail));
    QTEST(jpegSize(made.picture), "picture");
    QTEST(jpegSize(made.thumbnail), "thumbnail");
    // The camera's EXIF, its serial number with it, stays home.
    for (const QByteArray* copy : {&made.picture, &made.thumbnail}) {
        // The length is given because the marker ends in two zero bytes, which a plain C string
        // would lose.
        QVERIFY(!copy->contains(QByteArray("Exif\0\0", 6)));
        QVERIFY(!copy->contains("SERIAL-12345"));
    }
    // Guards the checks above against passing for nothing: a sample that carries the serial number
    // must also hold the EXIF marker being searched for.
    if (source.contains("SERIAL-12345"))
        QVERIFY(source.contains(QByteArray("Exif\0\0", 6)));
}

void TestHistory::hostile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    // The header alone claims 65500 * 65500, about 4.29 billion pixels, so this must be refused
    // before memory is set aside for them.
    QTest::newRow("65500 x 65500 header")
        << picture("huge_header.jpg") << int(PictureFault::TooLarge);
    QTest::newRow("truncated") << picture("truncated.jpg") << int(PictureFault::Damaged);
    QTest::newRow("corrupt") << picture("corrupt.jpg") << int(PictureFault::Damaged);
    QTest::newRow("slow progressive")
        << picture("slow_progressive.jpg") << int(PictureFault::TooManyScans);
    QTest::newRow("not a JPEG") << picture("not_jpeg.jpg") << int(PictureFault::NotJpeg);
    QTest::newRow("empty") << QByteArray() << int(PictureFault::NotJpeg);
    // A start marker followed directly by an end marker, with no image between them, is classed as
    // no JPEG rather than as a damaged one.
    QTest::newRow("start marker alone")
        << QByteArray("\xFF\xD8\xFF\xD9", 4) << int(PictureFault::NotJpeg);
    // One byte over the limit, and no JPEG either. The expected fault is the size, which shows
    // that the length is checked before the content.
    QTest::newRow("too many bytes")
        << QByteArray(kMaxPictureBytes + 1, '\xFF') << int(PictureFault::TooManyBytes);
}

void TestHistory::hostile() {
    QFETCH(QByteArray, bytes);
    QElapsedTimer timer;
    timer.start();
    const MadeCopies made = makeCopies(bytes, {1280, 240});
    QTEST(int(made.fault), "fault");
    // A refused picture yields neither copy, so a caller never gets half a result.
    QVERIFY(made.picture.isEmpty() && made.thumbnail.isEmpty());
    // A time bound, in milliseconds, because some of these files are built to be costly. The slow
    // progressive one has to be given up on, not worked through.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // The stream is passed counted from 0 and named counted from 1, hence 1 here and "Stream 2" in
    // the sentence.
    const QString sentence = pictureFaultSentence(1, "/cam/Older/x.jpg", made.fault, made.detail);
    QVERIFY2(sentence.startsWith(u"Stream 2: /cam/Older/x.jpg has no copies in the history: "),
             qPrintable(sentence));
}

void TestHistory::decoderProcess_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    const QString decoder = QStringLiteral(TQ_DECODER_PATH);
    QTest::newRow("whole") << decoder << picture("turned.jpg") << int(PictureFault::None);
    QTest::newRow("65500 x 65500 header")
        << decoder << picture("huge_header.jpg") << int(PictureFault::TooLarge);
    QTest::newRow("truncated") << decoder << picture("truncated.jpg") << int(PictureFault::Damaged);
    QTest::newRow("slow progressive")
        << decoder << picture("slow_progressive.jpg") << int(PictureFault::TooManyScans);
    // A program that starts and exits with success but sends nothing back is treated like a crash:
    // the exit code alone does not count as an answer.
    QTest::newRow("no answer") << QStringLiteral("/bin/true") << picture("plain.jpg")
                               << int(PictureFault::DecoderCrashed);
    // Kept apart from a crash because the cause is the installation and not the picture;
    // decoderMissing() shows what follows from that.
    QTest::newRow("missing") << QStringLiteral("/nonexistent/tq-history-decoder")
                             << picture("plain.jpg") << int(PictureFault::DecoderMissing);
}

void TestHistory::decoderProcess() {
    QFETCH(QString, program);
    QFETCH(QByteArray, bytes);
    const MadeCopies made = processDecoder(program, 10'000)(bytes, {48, 16});
    QTEST(int(made.fault), "fault");
    // Only the "whole" row gets here, and the sizes below are those of turned.jpg. Another row
    // that succeeds with a different picture would need sizes of its own.
    if (made.ok()) {
        QCOMPARE(jpegSize(made.picture), QSize(32, 48));
        QCOMPARE(jpegSize(made.thumbnail), QSize(10, 16));
        // The same bytes decoded within this process must give an identical picture, so passing
        // through the other process changes nothing.
        const MadeCopies here = makeCopies(bytes, {48, 16});
        QCOMPARE(made.picture, here.picture);
    }
}

// Four pictures make three day pages, two for the first stream and one for the second, plus the
// index. The second run then checks that an unchanged Older costs no decoding and no writing.
void TestHistory::daysAndStreams() {
    Archive a;
    History history(a.counting());
    a.put(0, "img_0001.jpg", utcSeconds(2026, 3, 1, 8, 0, 0));
    a.put(0, "img_0002.jpg", utcSeconds(2026, 3, 1, 8, 15, 30), "turned.jpg");
    // The space and the # would both need escaping in a link, so this name tests how a copy's file
    // name is made from the original's.
    a.put(0, "cam snap #3.JPG", utcSeconds(2026, 3, 2, 9, 5, 0));
    // The last second of the day must still fall under 2 March.
    a.put(1, "yard.jpg", utcSeconds(2026, 3, 2, 23, 59, 59), "progressive.jpg");
    history.run(a.in, a.regional, a.ctx);
    QCOMPARE(a.decodes.load(), 4);
    QCOMPARE(history.backlog(), 0);
    QCOMPARE(a.told.get(), QStringList());
    compareGolden(a.file("index.htm"), "index.htm");
    compareGolden(a.file("01/2026-03-01.htm"), "01_2026-03-01.htm");
    compareGolden(a.file("01/2026-03-02.htm"), "01_2026-03-02.htm");
    compareGolden(a.file("02/2026-03-02.htm"), "02_2026-03-02.htm");
    for (const char* page :
         {"index.htm", "01/2026-03-01.htm", "01/2026-03-02.htm", "02/2026-03-02.htm"})
        checkNamedFilesExist(a.in.folder + page);
    // Nothing is left under a temporary name.
    for (const char* folder : {"", "01/", "01/2026-03-01/", "01/2026-03-01/thumbs/"})
        for (const QByteArray& name : entryNamesIn(a.in.folder + folder))
            QVERIFY2(!name.startsWith('.'), name.constData());
    // A second run with nothing new makes nothing and writes nothing.
    const std::int64_t indexTime = mtimeOf(a.in.folder + "index.htm");
    // Moved back by 100 seconds so that a rewrite shows. Without this, a rewrite within the same
    // second as the first run could leave an equal time and go unnoticed.
    setMtime(a.in.folder + "index.htm", indexTime - 100);
    history.run(a.in, a.regional, a.ctx);
    QCOMPARE(a.decodes.load(), 4);
    QCOMPARE(mtimeOf(a.in.folder + "index.htm"), indexTime - 100);
}

// Removes the only picture of one day and one of two from the next. The first day must vanish with
// its copies, thumbnail and page, while the second keeps its page with one picture fewer.
void TestHistory::followsDeletions() {
    Archive a;
    History history(a.counting());
    a.put(0, "a.jpg", utcSeconds(2026, 3, 1, 8));
    a.put(0, "b.jpg", utcSeconds(2026, 3, 2, 8));
    a.put(0, "c.jpg", utcSeconds(2026, 3, 2, 9));
    history.run(a.in, a.regional, a.ctx);
    QVERIFY(a.exists("01/2026-03-01/080000-a.jpg"));
    // Retention (or a hand) takes the oldest day's picture and one of the next.
    a.remove(0, "a.jpg");
    a.remove(0, "b.jpg");
    history.run(a.in, a.regional, a.ctx);
    QVERIFY(!a.exists("01/2026-03-01/080000-a.jpg"));
    QVERIFY(!a.exists("01/2026-03-01/thumbs/080000-a.jpg"));
    QVERIFY(!a.exists("01/2026-03-02/080000-b.jpg"));
    QVERIFY(!a.exists("01/2026-03-01.htm"));
    QVERIFY(a.exists("01/2026-03-02/090000-c.jpg"));
    const QByteArray day = a.file("01/2026-03-02.htm");
    QVERIFY(!day.contains("080000-b.jpg") && day.contains("090000-c.jpg"));
    // 1 March was the previous day and is gone, so the page of 2 March has to be written again
    // without the link to it.
    QVERIFY(!day.contains("rel=\"prev\""));
    const QByteArray index = a.file("index.htm");
    QVERIFY(!index.contains("2026-03-01") &&
            index.contains("2026-03-02.htm\">3/2/26</a> (1 picture)"));
    checkNamedFilesExist(a.in.folder + "index.htm");
    // Still the three decodes of the first run: following a deletion makes no copy again.
    QCOMPARE(a.decodes.load(), 3);
}

void TestHistory::crashBetweenCopiesAndPages() {
    Archive a;
    a.put(0, "a.jpg", utcSeconds(2026, 3, 1, 8));
    a.put(0, "b.jpg", utcSeconds(2026, 3, 2, 8));
    a.put(1, "c.jpg", utcSeconds(2026, 3, 2, 9));
    {
        // The inner scope destroys this History before the next one starts, so whatever it held in
        // memory is lost and the second has only the files on disk to go by.
        History crashing(a.counting());
        crashing.setFaultHook([](History::Step step) {
            // Throwing at this step ends the run after the copies are on disk and before a page is
            // written.
            if (step == History::Step::CopiesMade)
                throw std::runtime_error("killed");
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, crashing.run(a.in, a.regional, a.ctx));
    }
    QCOMPARE(a.decodes.load(), 3);
    QVERIFY(a.exists("01/2026-03-01/080000-a.jpg"));
    QVERIFY(!a.exists("01/2026-03-01.htm") && !a.exists("index.htm"));
    // The next start: the copies are there, only the pages are made.
    History next(a.counting());
    next.run(a.in, a.regional, a.ctx);
    // The count has not moved, so the new History recognised the copies on disk instead of
    // decoding the originals again.
    QCOMPARE(a.decodes.load(), 3);
    QCOMPARE(next.backlog(), 0);
    for (const char* page :
         {"index.htm", "01/2026-03-01.htm", "01/2026-03-02.htm", "02/2026-03-02.htm"}) {
        QVERIFY2(a.exists(page), page);
        checkNamedFilesExist(a.in.folder + page);
    }
    QVERIFY(a.file("01/2026-03-01.htm").contains("080000-a.jpg"));
}

// Runs the real decoder process over one good picture and three unusable ones. The bad ones must
// neither hold up the good one nor be reported again on the next run.
void TestHistory::hostileInOlder() {
    Archive a;
    History history(processDecoder(QStringLiteral(TQ_DECODER_PATH), 10'000));
    a.put(0, "good.jpg", utcSeconds(2026, 3, 1, 8));
    a.put(0, "huge.jpg", utcSeconds(2026, 3, 1, 9), "huge_header.jpg");
    a.put(0, "cut.jpg", utcSeconds(2026, 3, 1, 10), "truncated.jpg");
    a.put(0, "slow.jpg", utcSeconds(2026, 3, 1, 11), "slow_progressive.jpg");
    history.run(a.in, a.regional, a.ctx);
    // Gives the second run something to do, so it is a real pass over the folder in which the
    // three refused pictures turn up again.
    a.put(0, "later.jpg", utcSeconds(2026, 3, 1, 12));
    history.run(a.in, a.regional, a.ctx);
    QVERIFY(a.exists("01/2026-03-01/080000-good.jpg"));
    QVERIFY(a.exists("01/2026-03-01/120000-later.jpg"));
    QVERIFY(!a.exists("01/2026-03-01/090000-huge.jpg"));
    const QStringList told = a.told.get();
    // One line for each refused picture over both runs together.
    QCOMPARE(told.size(), 3);
    QCOMPARE(told.filter(u"huge.jpg has no copies in the history: its header names more").size(),
             1);
    QCOMPARE(told.filter(u"cut.jpg has no copies in the history: it is cut short").size(), 1);
    QCOMPARE(told.filter(u"slow.jpg has no copies in the history: it is drawn in more").size(), 1);
    // Refused pictures do not count as waiting; otherwise the backlog would never reach 0.
    QCOMPARE(history.backlog(), 0);
    const QByteArray day = a.file("01/2026-03-01.htm");
    QVERIFY(day.contains("080000-good.jpg") && !day.contains("huge"));
}

void TestHistory::decoderMissing() {
    Archive a;
    History history(processDecoder(QStringLiteral("/nonexistent/tq-history-decoder")));
    a.put(0, "a.jpg", utcSeconds(2026, 3, 1, 8));
    a.put(0, "b.jpg", utcSeconds(2026, 3, 1, 9));
    history.run(a.in, a.regional, a.ctx);
    history.run(a.in, a.regional, a.ctx);
    const QStringList told = a.told.get();
    // Two pictures over two runs could give four lines. A missing decoder is reported once, and
    // not for each picture.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith(u"The history makes no copies: tq-history-decoder cannot be "
                                u"started"),
             qPrintable(told[0]));
    // Not the pictures' fault: they are made once the decoder is there.
    QCOMPARE(history.backlog(), 2);
    // The index is written even with nothing to show, while a day gets no page until it has a
    // copy.
    QVERIFY(a.exists("index.htm"));
    QVERIFY(!a.exists("01/2026-03-01.htm"));
}

void TestHistory::backlogNewestFirst() {
    Archive a;
    // The first number allows two decodes per run, so five pictures take three runs: 2, 2 and 1.
    History history(a.counting(), HistoryBudget{2, 60'000});
    // The pictures alternate between the streams, an hour apart: p0, p2 and p4 go to the first, p1
    // and p3 to the second. The newest two, p4 at 12:00 and p3 at 11:00, are in different streams,
    // so the order has to hold across both.
    for (int i = 0; i < 5; ++i)
        a.put(i % 2, "p" + QByteArray::number(i) + ".jpg", utcSeconds(2026, 3, 1, 8 + i));
    history.run(a.in, a.regional, a.ctx);
    QCOMPARE(a.decodes.load(), 2);
    QCOMPARE(history.backlog(), 3);
    QVERIFY(a.exists("01/2026-03-01/120000-p4.jpg"));
    QVERIFY(a.exists("02/2026-03-01/110000-p3.jpg"));
    QVERIFY(a.file("index.htm").contains("110000-p3.jpg"));
    history.run(a.in, a.regional, a.ctx);
    history.run(a.in, a.regional, a.ctx);
    QCOMPARE(a.decodes.load(), 5);
    QCOMPARE(history.backlog(), 0);
    QVERIFY(a.file("01/2026-03-01.htm").contains("080000-p0.jpg"));
}

void TestHistory::livePageLink() {
    Settings settings;
    settings.streams = 2;
    const UpdateState state;
    const QByteArrayList without = composePage(settings, state, RegionalSettings());
    // Set directly, without going through readHistorySettings, so the trailing slash is given
    // here. The backslash must come out as a forward slash in the link.
    settings.history.folder = "old\\days/";
    const QByteArrayList with = composePage(settings, state, RegionalSettings());
    QCOMPARE(with.size(), without.size() + 1);
    QByteArrayList rest = with;
    const qsizetype at = rest.indexOf("<p><a href=\"old/days/index.htm\">Earlier pictures, day by "
                                      "day</a></p>");
    // indexOf gives -1 for a line that is not there; 0 is ruled out as well, since the link cannot
    // open the page.
    QVERIFY(at > 0);
    // With the link taken out, the page must equal the one made without a history, so the setting
    // changes nothing else.
    rest.removeAt(at);
    QCOMPARE(rest, without);
}

// Whole updates with [History] and [Older] on: the history follows what
// retention deleted in the same update.
void TestHistory::besideTheUpdates() {
    QTemporaryDir tmp;
    const QByteArray d = tmp.path().toUtf8() + '/';
    const QByteArray stream = d + "cam1/", older = stream + "Older/";
    QDir().mkpath(QString::fromUtf8(d + "web/Images"));
    QDir().mkpath(QString::fromUtf8(older));
    FakeClock clock;
    clock.utc = utcSeconds(2026, 3, 4, 12);
    Settings settings;
    settings.values.outputPath = d + "web/page.htm";
    settings.outputFolder = d + "web/";
    settings.values.dataRoot = "";
    settings.values.streamFolders[0] = stream;
    settings.values.labels[0] = "Gate";
    settings.streams = 1;
    // At noon on 4 March, old.jpg is 3 days and 4 hours old and is deleted, while kept.jpg, at 1
    // day and 4 hours, stays.
    settings.retention.daysToKeep = 2;
    settings.history.folder = "history/";
    settings.history.pictureWidth = 48;
    settings.history.thumbnailWidth = 16;
    writeFile(stream + "current.jpg", picture("plain.jpg"));
    // Set against the fake clock; otherwise the file would carry the real time of the test run.
    setMtime(stream + "current.jpg", clock.utc - 60);
    for (const auto& [name, utc] : {std::pair{"old.jpg", utcSeconds(2026, 3, 1, 8)},
                                    std::pair{"kept.jpg", utcSeconds(2026, 3, 3, 8)},
                                    std::pair{"newer.jpg", utcSeconds(2026, 3, 4, 8)}}) {
        writeFile(older + name, picture("plain.jpg"));
        setMtime(older + name, utc);
    }
    UpdateState state;
    state.currentFolder = d;
    // The History lives in the state, and the second update is given r.state, so the same run of
    // updates carries on with it.
    state.history = std::make_shared<History>(processDecoder(QStringLiteral(TQ_DECODER_PATH)));
    QStringList lines;
    // Both callbacks fill the one list, so the counts at the end cover messages from either. The
    // list is captured by reference and must outlive ctx.
    UpdateContext ctx(
        clock, [&lines](const QString& m) { lines << m; },
        [&lines](const QString& m) { lines << m; });
    UpdateResult r = runUpdate(settings, state, RegionalSettings(), ctx);
    QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
    QVERIFY(r.pageLines.contains("<p><a href=\"history/index.htm\">Earlier pictures, day by "
                                 "day</a></p>"));
    const QByteArray h = d + "web/history/";
    // The original is gone and its day never got a page, although one update did both: the history
    // has to look at Older after retention has deleted from it.
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(older + "old.jpg")));
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(h + "01/2026-03-01.htm")));
    QVERIFY(QFileInfo::exists(QString::fromUtf8(h + "01/2026-03-03/080000-kept.jpg")));
    QVERIFY(QFileInfo::exists(QString::fromUtf8(h + "01/2026-03-04/thumbs/080000-newer.jpg")));
    checkNamedFilesExist(h + "index.htm");
    // A day on, retention takes kept.jpg; its copies and its day go with it.
    clock.utc += 86'400 + 3600;
    r = runUpdate(settings, r.state, RegionalSettings(), ctx);
    QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(older + "kept.jpg")));
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(h + "01/2026-03-03/080000-kept.jpg")));
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(h + "01/2026-03-03.htm")));
    QVERIFY(!readFile(h + "index.htm").contains("2026-03-03"));
    QVERIFY(readFile(h + "index.htm").contains("2026-03-04.htm"));
    checkNamedFilesExist(h + "index.htm");
    checkNamedFilesExist(h + "01/2026-03-04.htm");
    // Sentences about a picture without copies contain "in the history", so none may appear here.
    QCOMPARE(lines.filter(u"in the history").size(), 0);
    // One deletion in each update: old.jpg in the first and kept.jpg in the second.
    QCOMPARE(lines.filter(u"deleted 1 old picture").size(), 2);
}

// Starts a QCoreApplication, so no display is needed. The .moc include below belongs here because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
