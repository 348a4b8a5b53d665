// Composing and saving the page: golden pages, row markup, and a page that
// cannot be saved.
#include "app/main_window.h"
#include "core/date_time.h"
#include "page/page_lines.h"
#include "test_support.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace tqtest;

namespace {

QByteArray settingsFor(const QByteArray& dir, int streams) {
    return "[Misc]\r\nHow many images=" + QByteArray::number(streams) +
           "\r\n[Destinations]\r\nFull drive path and name for output file=" + dir +
           "web/page.htm\r\n";
}

// The state the golden pages were made from.
void fillGoldenState(TQM57f1& w) {
    for (int i = 0; i <= kMaxArr; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        w.sImageLabel[i] = i == 3 ? QByteArray() : "Cam " + n + " & \"<" + n + ">\"";
        w.dtDateStamp[i] = tq::encodeDateTime({2014, 2, 7, 13, 5 + i, 8});
    }
    w.dtDateStamp[1] = 0;                                         // no picture
    w.dtDateStamp[2] = tq::encodeDateTime({2014, 2, 7, 0, 0, 0}); // midnight
}

} // namespace

class TestPage : public QObject {
    Q_OBJECT
  private slots:
    void goldenPages_data() {
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("lines");
        QTest::newRow("1") << 1 << 23;
        QTest::newRow("2") << 2 << 24;
        QTest::newRow("3") << 3 << 28;
        QTest::newRow("14") << 14 << 54;
    }
    void goldenPages() {
        QFETCH(int, streams);
        QFETCH(int, lines);
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "web")));
        f.writeIni(settingsFor(f.dir(), streams));
        TQM57f1& w = f.start();
        fillGoldenState(w);
        w.FillMemo();
        w.SaveMemo();
        const QByteArray golden = dataFile(qPrintable(QStringLiteral("page_%1.htm").arg(streams)));
        QCOMPARE(readFile(f.dir() + "web/page.htm"), golden);
        QCOMPARE(w.pageLines.size(), lines);
        QCOMPARE(w.meBuildTextFile->toPlainText().toUtf8() + "\n",
                 QByteArray(golden).replace("\r\n", "\n"));
    }

    void rowsOfThirteenAndFourteen() {
        tq::PageInput in;
        in.scratchSubfolder = "Images/";
        in.streams = 13;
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
        QCOMPARE(tq::imageLine("01", 'L', subfolder), expected);
    }

    void shorterPageReplacesLonger() {
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "web")));
        f.writeIni(settingsFor(f.dir(), 14));
        TQM57f1& w = f.start();
        fillGoldenState(w);
        w.FillMemo();
        w.SaveMemo();
        w.bImagesToProcess = 1;
        w.FillMemo();
        w.SaveMemo();
        QCOMPARE(readFile(f.dir() + "web/page.htm"), dataFile("page_1.htm"));
    }

    void missingOutputFolderReachesErrorReport() {
        ProgramFixture f;
        f.writeIni(settingsFor(f.dir(), 1));
        TQM57f1& w = f.start();
        w.buDoIt->click();
        const QString path = QString::fromUtf8(f.dir() + "web/page.htm");
        QCOMPARE(
            f.gui.errorReports,
            QStringList{"Unable to create file \"" + path + "\"\n" +
                        QString::fromLocal8Bit(std::strerror(ENOENT)) +
                        ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill "
                        "the program."});
        QVERIFY(w.meBuildTextFile->toPlainText().startsWith(QStringLiteral("<html>\n")));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(f.dir() + "web")));
        QVERIFY(!f.gui.killed);
    }

    void relativeOutputPathFollowsCurrentFolder() {
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "cam/Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "cam/out")));
        writeFile(f.dir() + "cam/p.jpg", "p");
        f.writeIni("[Misc]\r\nHow many images=1\r\n[Destinations]\r\n"
                   "Full drive path and name for output file=out/page.htm\r\n"
                   "[Source Paths And Image Labels]\r\nRoot for source data=\r\nPath  1=" +
                   f.dir() + "cam/\r\n");
        const QString before = QDir::currentPath();
        TQM57f1& w = f.start();
        w.DoIt();
        QDir::setCurrent(before);
        QVERIFY(readFile(f.dir() + "cam/out/page.htm").startsWith("<html>\r\n"));
    }
};

QTEST_MAIN(TestPage)
#include "test_page.moc"
