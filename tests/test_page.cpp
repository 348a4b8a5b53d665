// Composing and saving the page: golden pages, row markup, and a page that
// cannot be saved.
#include "core/date_texts.h"
#include "core/date_time.h"
#include "core/update_context.h"
#include "engine/update.h"
#include "page/compose_page.h"
#include "page/page_lines.h"
#include "platform/file_system.h"
#include "test_support.h"

#include <QDir>
#include <QTest>

using namespace tqtest;

namespace {

// The state the golden pages were made from.
void fillGoldenState(tq::Settings& settings, tq::UpdateState& state) {
    // kMaxArr is the last valid index, not a count. Data is set for the whole array whatever
    // number of streams a page shows, so the page must go by the streams setting. Label 1 becomes
    // Cam 1 & "<1>", which needs escaping in HTML; label 4 is empty.
    for (int i = 0; i <= kMaxArr; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        settings.values.labels[i] = i == 3 ? QByteArray() : "Cam " + n + " & \"<" + n + ">\"";
        state.stamps[i] = tq::encodeDateTime({2014, 2, 7, 13, 5 + i, 8});
    }
    // These two replace stamps the loop has set, so they must follow it. 0 means no picture, while
    // midnight is a real stamp with an empty time of day; the page must keep them apart.
    state.stamps[1] = 0;                                         // no picture
    state.stamps[2] = tq::encodeDateTime({2014, 2, 7, 0, 0, 0}); // midnight
}

// The page composed and saved as an update does.
QByteArrayList composeAndSave(HarvestFixture& f) {
    // composePage only builds the lines and savePage writes them; they are returned so that a test
    // can count them.
    const QByteArrayList lines = tq::composePage(f.settings, f.state, f.regional);
    tq::UpdateContext ctx(f.clock, {});
    tq::savePage(f.settings, f.state.currentFolder, lines, ctx);
    return lines;
}

// The same state for the page lines alone.
tq::PageInput goldenInput(int streams) {
    // A fixed locale keeps the date texts the same on machines with other regional settings.
    const auto regional = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("en_GB")));
    tq::PageInput in;
    in.streams = streams;
    in.scratchSubfolder = "Images/";
    // Keep these values in step with fillGoldenState: page_14.htm is the expected page for both.
    for (int i = 0; i <= kMaxArr; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        in.labels[i] = i == 3 ? QByteArray() : "Cam " + n + " & \"<" + n + ">\"";
        TDateTime stamp = tq::encodeDateTime({2014, 2, 7, 13, 5 + i, 8});
        if (i == 1)
            stamp = 0;
        if (i == 2)
            stamp = tq::encodeDateTime({2014, 2, 7, 0, 0, 0});
        // PageInput holds finished texts, not stamps, so the stamp of 0 is turned into its text
        // here.
        in.stampTexts[i] = tq::defaultDateTimeText(stamp, regional).toUtf8();
    }
    return in;
}

} // namespace

// Two routes lead to the golden files: a loaded fixture through composePage and savePage, and a
// PageInput filled by hand through pageLines. The second can set stale minutes and the reload time
// directly.
class TestPage : public QObject {
    Q_OBJECT
  private slots:
    void goldenPages_data() {
        QTest::addColumn<int>("streams");
        // A row with two pictures takes 5 lines, one with a single picture 4, and the rest of the
        // page 19. So 3 streams give 19 + 5 + 4 = 28, and 14 give 19 + 7 * 5 = 54.
        QTest::addColumn<int>("lines");
        QTest::newRow("1") << 1 << 23;
        QTest::newRow("2") << 2 << 24;
        QTest::newRow("3") << 3 << 28;
        QTest::newRow("14") << 14 << 54;
    }
    void goldenPages() {
        QFETCH(int, streams);
        QFETCH(int, lines);
        HarvestFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "web")));
        f.writeIni(pageSettings(f.dir(), streams));
        f.load();
        // Set after load(), so that the golden labels and stamps stand over anything loaded.
        fillGoldenState(f.settings, f.state);
        const QByteArrayList pageLines = composeAndSave(f);
        const QByteArray golden = dataFile(qPrintable(QStringLiteral("page_%1.htm").arg(streams)));
        QCOMPARE(readFile(f.dir() + "web/page.htm"), golden);
        QCOMPARE(pageLines.size(), lines);
    }

    // The stale mark after a stream's stamp, on either side of a row and in
    // a row of one, and the reload line; with neither, today's page.
    void staleAndReloadGoldenPages_data() {
        QTest::addColumn<int>("streams");
        // The stream is an index from 0: {0, 75, 2, 12} marks the first stream with 75 minutes and
        // the third with 12.
        QTest::addColumn<QList<int>>("stale"); // stream, minutes, ...
        QTest::addColumn<int>("reload");
        QTest::addColumn<QByteArray>("golden");
        QTest::newRow("neither") << 14 << QList<int>{} << 0 << QByteArray("page_14.htm");
        QTest::newRow("stale, left and alone")
            << 3 << QList<int>{0, 75, 2, 12} << 0 << QByteArray("page_3_stale.htm");
        QTest::newRow("reload") << 2 << QList<int>{} << 30 << QByteArray("page_2_reload.htm");
        // Indexes 3 and 13 are on the right of their rows and 4 is on the left.
        QTest::newRow("both, right sides") << 14 << QList<int>{3, 1, 4, 1440, 13, 100000} << 60
                                           << QByteArray("page_14_stale_reload.htm");
    }
    void staleAndReloadGoldenPages() {
        QFETCH(int, streams);
        QFETCH(QList<int>, stale);
        QFETCH(int, reload);
        QFETCH(QByteArray, golden);
        tq::PageInput in = goldenInput(streams);
        // Steps over pairs; an empty list marks nothing, and i + 1 keeps a lone last number from
        // being read as a pair.
        for (int i = 0; i + 1 < stale.size(); i += 2)
            in.staleMinutes[stale[i]] = stale[i + 1];
        in.reloadSeconds = reload;
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/page.htm";
        QVERIFY(tq::fs::saveLines(path, tq::pageLines(in)).ok());
        QCOMPARE(readFile(path), dataFile(golden.constData()));
    }

    void rowsOfThirteenAndFourteen() {
        tq::PageInput in;
        in.scratchSubfolder = "Images/";
        in.streams = 13;
        // 12 is the index of the row's left stream, whose file is numbered from 1, hence TmpImg13.
        // The stream count alone decides whether a right picture follows.
        const QByteArrayList odd = tq::rowLines(12, in);
        QCOMPARE(odd.size(), 4);
        QVERIFY(odd[2].contains("src=\"Images/TmpImg13.jpg\""));
        in.streams = 14;
        const QByteArrayList even = tq::rowLines(12, in);
        QCOMPARE(even.size(), 5);
        QVERIFY(even[2].startsWith("<img align=\"left\"") && even[2].contains("TmpImg13.jpg"));
        QVERIFY(even[3].startsWith("<img align=\"right\"") && even[3].contains("TmpImg14.jpg"));
    }

    void imageReferences_data() {
        QTest::addColumn<QByteArray>("subfolder");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("default")
            << QByteArray("Images/")
            << QByteArray("<img align=\"left\" width=\"45%\" src=\"Images/TmpImg01.jpg\" "
                          "alt=\"No such file\">");
        // The subfolder is put before the file name just as given: no separator is added here, and
        // the backslash in the next row is not turned into a slash.
        QTest::newRow("no separator")
            << QByteArray("Images")
            << QByteArray("<img align=\"left\" width=\"45%\" src=\"ImagesTmpImg01.jpg\" "
                          "alt=\"No such file\">");
        QTest::newRow("backslash")
            << QByteArray("Img\\")
            << QByteArray("<img align=\"left\" width=\"45%\" src=\"Img\\TmpImg01.jpg\" "
                          "alt=\"No such file\">");
        QTest::newRow("empty") << QByteArray("")
                               << QByteArray(
                                      "<img align=\"left\" width=\"45%\" src=\"TmpImg01.jpg\" "
                                      "alt=\"No such file\">");
    }
    void imageReferences() {
        QFETCH(QByteArray, subfolder);
        QFETCH(QByteArray, expected);
        QCOMPARE(tq::imageLine(0, 'L', subfolder), expected);
    }

    void shorterPageReplacesLonger() {
        HarvestFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "web")));
        f.writeIni(pageSettings(f.dir(), 14));
        f.load();
        fillGoldenState(f.settings, f.state);
        composeAndSave(f);
        // Only the setting in memory changes, so the second save goes to the same file. If the old
        // 54 lines were overwritten without being cut off, their tail would remain after the new
        // 23.
        f.settings.streams = 1;
        composeAndSave(f);
        QCOMPARE(readFile(f.dir() + "web/page.htm"), dataFile("page_1.htm"));
    }
};

QTEST_MAIN(TestPage)
#include "test_page.moc"
