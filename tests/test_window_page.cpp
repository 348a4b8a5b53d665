// The page as the window makes it: shown in its memo as saved, a page that
// cannot be saved reaching the error report, and a relative output path.
#include "window_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace tqtest;

// Each test builds its own ProgramFixture, writes the settings before starting the window on them,
// and clicks once for an update. What the update left is then read from three places: the page
// file on disk, the window's memo and the error reports the fixture collected.
class TestWindowPage : public QObject {
    Q_OBJECT
  private slots:
    // The memo shows the lines the update saved, each line as saved.
    void memoShowsTheSavedPage() {
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "cam/Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "web/Images")));
        writeFile(f.dir() + "cam/p.jpg", jpegBytes(3000));
        setMtime(f.dir() + "cam/p.jpg", f.clock.utc - 600);
        f.writeIni("[Misc]\r\nHow many images=3\r\n[Destinations]\r\n"
                   "Full drive path and name for output file=" +
                   f.dir() +
                   "web/page.htm\r\n[Source Paths And Image Labels]\r\nRoot for source "
                   "data=\r\nPath  1=" +
                   f.dir() + "cam/\r\nLabel 1=Cam & \"<1>\"\r\n");
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray saved = readFile(f.dir() + "web/page.htm");
        // The label reaches the page unescaped: its &, quotes and angle brackets stand in the HTML
        // just as the settings file has them.
        QVERIFY(saved.contains("<b>Cam & \"<1>\"</b>"));
        // The memo's text has no line end after its last line, while the file ends every line with
        // CR LF. A file of "a\r\nb\r\n" becomes "a\nb\n", which matches a memo of "a\nb" plus the
        // added "\n".
        QCOMPARE(w.meBuildTextFile->toPlainText().toUtf8() + "\n",
                 QByteArray(saved).replace("\r\n", "\n"));
    }

    void missingOutputFolderReachesErrorReport() {
        ProgramFixture f;
        f.writeIni(pageSettings(f.dir(), 1));
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QString path = QString::fromUtf8(f.dir() + "web/page.htm");
        // The message, the system's own reason (its words differ by system),
        // and the choice.
        QCOMPARE(f.gui.errorReports.size(), 1);
        const QStringList lines = f.gui.errorReports[0].split(u'\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], "Unable to create file \"" + path + "\"");
        // More than one character, so that a lone full stop with no reason before it fails.
        QVERIFY(lines[1].size() > 1 && lines[1].endsWith(u'.'));
        QCOMPARE(lines.mid(2),
                 (QStringList{QString(), "Press OK to ignore and risk data corruption.",
                              "Press Cancel to kill the program."}));
        // The memo holds the page even though saving it failed.
        QVERIFY(w.meBuildTextFile->toPlainText().startsWith(QStringLiteral("<html>\n")));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(f.dir() + "web")));
        QVERIFY(!f.gui.killed);
    }

    // The page is expected under cam/, though the test never changes the current folder before the
    // click: the running program must have made the stream's folder current by the time it saves
    // "out/page.htm".
    void relativeOutputPathFollowsCurrentFolder() {
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "cam/Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "cam/out")));
        writeFile(f.dir() + "cam/p.jpg", "p");
        f.writeIni("[Misc]\r\nHow many images=1\r\n[Destinations]\r\n"
                   "Full drive path and name for output file=out/page.htm\r\n"
                   "[Source Paths And Image Labels]\r\nRoot for source data=\r\nPath  1=" +
                   f.dir() + "cam/\r\n");
        // The current folder belongs to the whole process, so it is noted here and put back after
        // the update.
        const QString before = QDir::currentPath();
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        QDir::setCurrent(before);
        QVERIFY(readFile(f.dir() + "cam/out/page.htm").startsWith("<html>\r\n"));
    }
};

QTEST_MAIN(TestWindowPage)
#include "test_window_page.moc"
