// The main window and the Messages window on the offscreen platform: start-up
// state, controls, the Messages list, activation, Button1 and Quit.
#include "engine/update_runner.h"
#include "platform/update_timer.h"
#include "window/main_window.h"
#include "window/messages_window.h"
#include "window/program_icon.h"
#include "window_test_support.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

using namespace tqtest;

namespace {
// dir is joined straight onto "web/page.htm", so it must end in a slash. Other tests lean on these
// exact values and line ends: the 7 minutes give the timer interval, the position and size give
// the place of the Messages window, and startUpLinesShownOnce replaces whole lines of this text.
QByteArray plainSettings(const QByteArray& dir) {
    return "[Misc]\r\nHow many images=1\r\nMinutes Per Update=7\r\n"
           "[Destinations]\r\nFull drive path and name for output file=" +
           dir +
           "web/page.htm\r\n[PosnAndSize]\r\nTop=100\r\nLeft=50\r\nHeight=300\r\nWidth=560\r\n";
}
} // namespace

// A test that needs the program makes its own ProgramFixture and calls writeIni() before start(),
// because the window takes its settings from that file as it starts. The fixture is a local of the
// test, so stepping its clock affects that test alone. Qt Test calls a slot once for each row its
// _data slot adds.
class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void startUpState() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        QCOMPARE(w.windowTitle(), QStringLiteral("QM57- Tilequay, version 7 Feb 14 (a)"));
        QCOMPARE(f.gui.applicationTitle(), QStringLiteral("QM57"));
        QCOMPARE(w.meBuildTextFile->toPlainText(),
                 QStringLiteral("Welcome. Will shortly start repeatedly re-making web-pages."));
        QCOMPARE(w.sPathToExeFolder, f.dir());
        // The index counts from 0 while the name counts from 1 and is padded to two digits: 0
        // gives 01, 9 gives 10, 13 gives 14.
        QCOMPARE(tq::scratchFileName(0), QByteArray("TmpImg01.jpg"));
        QCOMPARE(tq::scratchFileName(9), QByteArray("TmpImg10.jpg"));
        QCOMPARE(tq::scratchFileName(13), QByteArray("TmpImg14.jpg"));
        QCOMPARE(QByteArray(kWhereOldFilesGo), QByteArray("Older\\"));
        QCOMPARE(w.settings.streams, 1);
        QCOMPARE(w.eMinsPerUpdate->text(), QStringLiteral("7"));
        QVERIFY(w.Timer1->isEnabled());
        QCOMPARE(w.Timer1->interval(), 7u * 60u * 1000u);
        QVERIFY(f.gui.messages.isEmpty());
        QVERIFY(!f.gui.terminateRequested());
        QVERIFY(w.state.stamps == decltype(w.state.stamps){}); // no update at start-up
    }

    // Rows carry names, not widgets, because they are made before any window exists. An empty text
    // means different things by type: a button's text is compared even then, a label's is skipped,
    // and for the two edit fields the text column is not looked at.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("buDoIt") << "buDoIt" << QRect(24, 8, 96, 25) << "Do It NOW";
        QTest::newRow("buQuit") << "buQuit" << QRect(360, 8, 43, 25) << "Quit";
        QTest::newRow("meBuildTextFile") << "meBuildTextFile" << QRect(16, 64, 536, 224) << "";
        QTest::newRow("laCredits") << "laCredits" << QRect(16, 40, 344, 16) << "";
        QTest::newRow("Button1") << "Button1" << QRect(408, 8, 48, 25) << "Button1";
        QTest::newRow("laHappensAnyway") << "laHappensAnyway" << QRect(128, 12, 226, 16)
                                         << "<< (happens anyway, eventually, on cycle)";
        QTest::newRow("eMinsPerUpdate") << "eMinsPerUpdate" << QRect(360, 33, 56, 23) << "";
        QTest::newRow("laTxtMinsPerUpdate")
            << "laTxtMinsPerUpdate" << QRect(424, 36, 104, 16) << "Minutes per update";
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        const QMap<QString, QWidget*> controls{{"buDoIt", w.buDoIt},
                                               {"buQuit", w.buQuit},
                                               {"meBuildTextFile", w.meBuildTextFile},
                                               {"laCredits", w.laCredits},
                                               {"Button1", w.Button1},
                                               {"laHappensAnyway", w.laHappensAnyway},
                                               {"eMinsPerUpdate", w.eMinsPerUpdate},
                                               {"laTxtMinsPerUpdate", w.laTxtMinsPerUpdate}};
        // value() gives null for a name that is not in the map, and the next line would
        // dereference it, so a new row in controls_data needs its entry above as well.
        QWidget* c = controls.value(name);
        QCOMPARE(c->geometry(), geometry);
        if (auto* b = qobject_cast<QPushButton*>(c))
            QCOMPARE(b->text(), text);
        if (auto* l = qobject_cast<QLabel*>(c); l && !text.isEmpty())
            QCOMPARE(l->text(), text);
    }

    void tabOrder() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        const QList<QWidget*> order{w.buDoIt, w.buQuit, w.meBuildTextFile, w.Button1,
                                    w.eMinsPerUpdate};
        QList<QWidget*> seen;
        QWidget* c = w.buDoIt;
        // The focus chain is a ring that also holds labels and other widgets, so the walk keeps
        // only the five wanted ones, in the order met, and stops once it has them. The limit of 50
        // steps ends the walk if one is never met; seen is then shorter than order and the
        // comparison fails.
        for (int i = 0; i < 50 && seen.size() < order.size(); ++i, c = c->nextInFocusChain())
            if (order.contains(c) && !seen.contains(c))
                seen << c;
        QCOMPARE(seen, order);
        QVERIFY(w.meBuildTextFile->tabChangesFocus());
    }

    void postedLinesStackNewestFirst() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        f.messages().addLineAtBottom(QStringLiteral("welcome"));
        w.PostMsg(QStringLiteral("first"));
        // 61 seconds carry into the minute as well: 10:15:30 becomes 10:16:31, so the stamp must
        // be taken at each post.
        f.clock.utc += 61;
        w.PostMsg(QStringLiteral("second"));
        QCOMPARE(f.messages().lines(), (QStringList{"13/12/2024, 10:16:31:second",
                                                    "13/12/2024, 10:15:30:first", "welcome"}));
    }

    void hundredsOfLinesAllStay() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        for (int i = 0; i < 500; ++i)
            w.PostMsg(QString::number(i));
        const QStringList lines = f.messages().lines();
        // Exactly 500 also shows that the list was empty after start(); a line already there would
        // make it 501.
        QCOMPARE(lines.size(), 500);
        QVERIFY(lines.first().endsWith(QStringLiteral(":499")));
        QVERIFY(lines.last().endsWith(QStringLiteral(":0")));
        QCOMPARE(f.messages().Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(f.messages().Memo1->isReadOnly());
        QCOMPARE(f.messages().Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    // A program left running, or a flood of lines, keeps only the newest:
    // the window's memory stays bounded.
    void messagesKeepTheNewestLines_data() {
        QTest::addColumn<int>("posted");
        // The welcome line takes one place too, so this count fills the list exactly and nothing
        // is dropped; one post more pushes the welcome line out.
        QTest::newRow("one short of the bound") << TQM57MsgsF1::kMostLines - 1;
        QTest::newRow("at the bound") << TQM57MsgsF1::kMostLines;
        QTest::newRow("one past") << TQM57MsgsF1::kMostLines + 1;
        QTest::newRow("thirty thousand") << 30000;
    }
    void messagesKeepTheNewestLines() {
        QFETCH(int, posted);
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        f.messages().addLineAtBottom(QStringLiteral("welcome"));
        for (int i = 0; i < posted; ++i)
            w.PostMsg(QString::number(i));
        const QStringList lines = f.messages().lines();
        // The + 1 is the welcome line. With kMostLines + 1 posts numbered from 0, kept is
        // kMostLines and the oldest line left is posted - kept = 1, so both the welcome line and
        // message 0 have gone.
        const int kept = std::min(posted + 1, TQM57MsgsF1::kMostLines);
        QCOMPARE(lines.size(), kept);
        QVERIFY(lines.first().endsWith(QStringLiteral(":%1").arg(posted - 1)));
        if (posted + 1 <= TQM57MsgsF1::kMostLines)
            QCOMPARE(lines.last(), QStringLiteral("welcome"));
        else
            QVERIFY2(lines.last().endsWith(QStringLiteral(":%1").arg(posted - kept)),
                     qPrintable(lines.last()));
        // Nothing else holds the dropped lines.
        QVERIFY(!f.messages().Memo1->document()->isUndoRedoEnabled());
        QCOMPARE(f.messages().Memo1->document()->blockCount(), kept);
    }

    void activationResetsMessagesWindow() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        f.messages().show();
        // Place, size and list are all set to something the reset must undo; otherwise the checks
        // below could pass without it.
        f.messages().move(700, 700);
        f.messages().resize(300, 400);
        w.PostMsg(QStringLiteral("a warning"));
        w.FormActivate();
        const QStringList lines = f.messages().lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(QStringLiteral("Welcome to QM57- Tilequay ")));
        QCOMPARE(f.messages().pos(), QPoint(w.x(), w.y() + w.height() + 40));
        // The same place worked out from the settings: Left 50, and Top 100 + Height 300 + a gap
        // of 40 = 440. The check before it would still pass if the main window itself had come up
        // in the wrong place.
        QCOMPARE(f.messages().pos(), QPoint(50, 100 + 300 + 40));
        QCOMPARE(f.messages().size(), QSize(560, 80));
    }

    // What start-up finds wrong in the settings comes before the Messages
    // window: it is shown at that window's first reset, once.
    void startUpLinesShownOnce_data() {
        // from and to edit the plain settings by replacement. If from no longer matches there, the
        // file stays good, no warning is made, and the test fails on the line count.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("line");
        QTest::newRow("a bad optional key")
            << QByteArray("[Misc]\r\n")
            << QByteArray("[Misc]\r\nSeconds after a picture arrives=soon\r\n")
            << QStringLiteral(
                   "Settings: \"Seconds after a picture arrives\" in [Misc] is \"soon\"");
        QTest::newRow("too many streams")
            << QByteArray("How many images=1\r\n") << QByteArray("How many images=15\r\n")
            << QStringLiteral("Too big 2014-2-7a");
    }
    void startUpLinesShownOnce() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, line);
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()).replace(from, to));
        TQM57f1& w = f.start();
        w.FormActivate();
        QStringList lines = f.messages().lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(line), qPrintable(lines[0]));
        QVERIFY(lines[1].startsWith(QStringLiteral("Welcome to QM57- Tilequay ")));
        // The second reset clears the list as usual and has no start-up line left to show, so only
        // the welcome line remains.
        w.FormActivate();
        lines = f.messages().lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(QStringLiteral("Welcome to QM57- Tilequay ")));
    }

    void closedMessagesWindowStaysHidden() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        f.messages().show();
        f.messages().close();
        // Neither a reset nor a post may bring back a window the user closed, yet both still write
        // to its list: the welcome line and the posted one make two.
        w.FormActivate();
        w.PostMsg(QStringLiteral("still posted"));
        QVERIFY(f.messages().isHidden());
        QCOMPARE(f.messages().lines().size(), 2);
    }

    void button1ChangesNothing() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        const QByteArray iniBefore = readFile(f.iniPath());
        const auto labels = w.settings.values.labels;
        const QString memo = w.meBuildTextFile->toPlainText();
        w.Button1->click();
        QCOMPARE(w.settings.values.labels, labels);
        QCOMPARE(w.meBuildTextFile->toPlainText(), memo);
        QCOMPARE(readFile(f.iniPath()), iniBefore);
        QVERIFY(f.gui.messages.isEmpty() && f.gui.errorReports.isEmpty());
    }

    // Disabled during the update, "Do It NOW" hands the focus on to Quit;
    // it must come back, or the next Space ends the program.
    void focusComesBackToDoItNow_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("Space") << true;
        QTest::newRow("mouse") << false;
    }
    void focusComesBackToDoItNow() {
        QFETCH(bool, byKeyboard);
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        w.show();
        w.activateWindow();
        // focusWidget() is null while no window of the program is active, so without this wait the
        // last check could fail for a reason of its own.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.buDoIt->setFocus();
        // Both spies are in place before the click, since a signal sent while the click is handled
        // would otherwise be missed.
        QSignalSpy started(w.updates, &tq::UpdateRunner::started);
        QSignalSpy idle(w.updates, &tq::UpdateRunner::idle);
        if (byKeyboard)
            QTest::keyClick(w.buDoIt, Qt::Key_Space);
        else
            QTest::mouseClick(w.buDoIt, Qt::LeftButton);
        // The wait is far shorter than the 7-minute timer, so the run counted here can only come
        // from the key or the button.
        QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, 60000);
        QCOMPARE(started.count(), 1);
        QVERIFY(w.buDoIt->isEnabled());
        QCOMPARE(QApplication::focusWidget(), w.buDoIt);
    }

    void quitEndsThroughDestruction() {
        ProgramFixture f;
        f.writeIni(plainSettings(f.dir()));
        TQM57f1& w = f.start();
        w.show();
        f.messages().show();
        // Runs once exec() has started its loop; a quit asked for before that would have no effect
        // and the loop would go on.
        QTimer::singleShot(0, w.buQuit, &QPushButton::click);
        QTimer::singleShot(5000, qApp, [] { QApplication::exit(99); }); // a hang fails below
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(readFile(f.iniPath()), plainSettings(f.dir())); // nothing written yet
        // The Source Paths section is not in the plain settings; it appears only after stop(),
        // which shows that the file is written while the program is taken down, not by the Quit
        // click.
        f.stop();
        QVERIFY(readFile(f.iniPath())
                    .contains("\r\n\r\n[Source Paths And Image Labels]\r\n"
                              "Root for source data=C:\\\r\n"));
    }

    // The window icon comes from the program's resources, drawn at each
    // size: Windows' title bar, taskbar and Alt+Tab each take their own.
    void programIconHasEverySize_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dpx", size) << size;
    }

    void programIconHasEverySize() {
        QFETCH(int, size);
        const QIcon icon = tq::programIcon();
        // pixmap() can scale a larger drawing down, so its size alone would not show that the icon
        // has this one itself.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(drawn.size(), QSize(size, size));
        QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);                 // a rounded corner
        QCOMPARE(qAlpha(drawn.pixel(size / 2, size / 2)), 255); // the square itself
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
