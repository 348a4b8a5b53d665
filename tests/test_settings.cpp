// Loading the settings at start-up and writing them back at exit, through
// the main window on a temporary program folder.
#include "platform/update_timer.h"
#include "settings/ini_template.h"
#include "settings/settings_location.h"
#include "settings/window_placement.h"
#include "test_support_posix.h"
#include "window/main_window.h"
#include "window/messages_window.h"
#include "window_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tqtest;

namespace {
// Tests append key lines straight after this header, so it has to end with its own line break.
const QByteArray kSources = "[Source Paths And Image Labels]\r\n";
// Tail of the folder a stream gets when its path key is missing. The data root goes in front of
// it, so a root of "/r/" gives "/r/" followed by this text.
const QByteArray kPlaceholder = "CONFIGURE THIS WHEN YOU WANT THIS IMAGE/";
// Compared for equality, so the lone carriage return between the two sentences is part of what is
// expected.
const QString kOutputMessage =
    QStringLiteral("In your ini file, set the Full drive path and name for output file "
                   "to something like C:/www/pics.htm\rProgram will terminate when "
                   "you click OK");
// Expected when the count is above 14 after it has been cut to its low 8 bits: for 15 and for -1
// (which becomes 255), but not for 270 (which becomes 14).
const QString kTooMany =
    QStringLiteral("You asked to process too many images. Your request has been "
                   "over-ridden, and the maximum images (14) substituted.");
// Expected when the count comes out as 0; the program then carries on with one stream instead of
// terminating.
const QString kNoStreams = QStringLiteral("Please contact author... report bug 2014207b, QM57");

// Puts a fixed text in place of the creation line's time, so that two templates written at
// different moments can be compared byte for byte in everything else. The file must contain that
// line, since the search results are used unchecked.
QByteArray withMaskedCreation(QByteArray file) {
    // The search begins at the first line end found from byte 80 on, so text before that point
    // cannot match.
    const qsizetype at = file.indexOf(";Template originally created ", file.indexOf("\r\n", 80));
    const qsizetype end = file.indexOf("\r\n", at);
    return file.replace(at, end - at, ";Template originally created <time>");
}
} // namespace

// Most slots follow one path: put an ini file in a ProgramFixture's folder, start() the program so
// that it loads the file, look at the window's settings and the recorded messages, then stop() it
// and read what was written back. The file has to be in place before start(), and the written-back
// content can be read only after stop(). A slot whose name ends in _data fills the table for the
// slot of the same name, which runs once per row.
class TestSettings : public QObject {
    Q_OBJECT
  private slots:
    // No ini file is written first, so start() has to create the template, name its location in a
    // message and ask to terminate. The values are loaded from the new template all the same, and
    // the exit after such a first run leaves the file alone.
    void firstRun() {
        ProgramFixture f;
        // Set before start(), which stamps this time into the template: year 2014, month 2, day 7
        // comes out day first, as 07/02/2014.
        f.clock.utc = utcSeconds(2014, 2, 7, 14, 5, 9);
        TQM57f1& w = f.start();
        const QByteArray written = readFile(f.iniPath());
        QVERIFY(written.contains(";Template originally created 07/02/2014 14:05:09\r\n"));
        QCOMPARE(withMaskedCreation(written), withMaskedCreation(dataFile("template.ini")));
        QCOMPARE(f.gui.messages, QStringList{tq::firstRunMessage(f.iniPath())});
        QVERIFY(f.gui.terminateRequested());
        // The flag tells how things stood before start(), so it stays false although the file
        // exists by now.
        QVERIFY(!w.settings.hadIniFileAlready);
        QCOMPARE(w.settings.outputFolder, QByteArray("C:\\temp\\"));
        QCOMPARE(w.settings.values.dataRoot, QByteArray("C:/QM57Sources/"));
        QCOMPARE(w.settings.values.streamFolders[0], QByteArray("Camera1/"));
        QCOMPARE(w.settings.values.labels[0], QByteArray("Img 01"));
        // The template has the second stream's path and label only as comment lines, so this
        // stream falls back to the data root plus the placeholder.
        QCOMPARE(w.settings.values.streamFolders[1], "C:/QM57Sources/" + kPlaceholder);
        QCOMPARE(w.settings.values.labels[13], QByteArray("Img14"));
        QCOMPARE(w.settings.streams, 1);
        QCOMPARE(w.settings.values.minutes, 15);
        QCOMPARE(w.geometry().size(), QSize(554, 300));
        QCOMPARE(w.pos(), QPoint(20, 10));
        f.stop();
        QCOMPARE(readFile(f.iniPath()), written); // untouched at exit
    }

    // A program folder the user may not write in (a package's, root's):
    // the settings go to the user's own configuration folder.
    void settingsLocation_data() {
        // programFolderMine makes the unprivileged user the owner of bin/, and xdgSet decides
        // whether XDG_CONFIG_HOME is set. The last row has neither, which leaves .config below
        // HOME.
        QTest::addColumn<bool>("programFolderMine");
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<QByteArray>("expected"); // under the fixture's folder
        QTest::newRow("program folder writable") << true << true << QByteArray("bin/");
        QTest::newRow("not writable: XDG_CONFIG_HOME")
            << false << true << QByteArray("config/tilequay/");
        QTest::newRow("not writable: ~/.config")
            << false << false << QByteArray("home/.config/tilequay/");
    }
    // The parent prepares folders and environment as root, a child asks for the location as an
    // ordinary user, and the findings come back as bits in one number. The checks on them are made
    // in the parent, where a failure is reported by the test run.
    void settingsLocation() {
        QFETCH(bool, programFolderMine);
        QFETCH(bool, xdgSet);
        QFETCH(QByteArray, expected);
        if (!runningAsRoot())
            QSKIP("needs root to run as another user");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + "/";
        for (const char* sub : {"bin", "config", "home"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + sub)));
        // QTemporaryDir gives access to its owner alone; without this the other user could not
        // even reach the folders inside.
        QVERIFY(::chmod(d.constData(), 0755) == 0);
        // The user must own these two, because the settings folder is created below them. bin/
        // stays root's unless the row says otherwise.
        for (const char* sub : {"config", "home"})
            QVERIFY(::chown((d + sub).constData(), kNobody, kNobody) == 0);
        if (programFolderMine)
            QVERIFY(::chown((d + "bin").constData(), kNobody, kNobody) == 0);
        // Both variables belong to the whole test process, so they are saved here and put back
        // before the check below: a failing QCOMPARE returns at once and would leave the changed
        // values to later tests.
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME"), savedHome = qgetenv("HOME");
        xdgSet ? qputenv("XDG_CONFIG_HOME", d + "config") : qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", d + "home");
        // As the desktop user, in a child: only root can become another.
        const int seen = runAsNobody([&] {
            const tq::SettingsLocation at = tq::settingsLocation(d + "bin/");
            // The test itself makes only bin, config and home, so in the fallback rows this shows
            // that the call created the tilequay folder, and .config above it where needed.
            const bool made = QFileInfo(QString::fromUtf8(at.folder)).isDir();
            // Bit 1 stands for the expected folder, 2 for a per-user location and 4 for a folder
            // that exists. A writable program folder should give 1 + 4 = 5, a fallback 1 + 2 + 4 =
            // 7.
            return (at.folder == d + expected ? 1 : 0) | (at.perUser ? 2 : 0) | (made ? 4 : 0);
        });
        // qgetenv gives an empty array for an unset variable, so an empty result is restored by
        // unsetting rather than by setting an empty value.
        savedXdg.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedXdg);
        qputenv("HOME", savedHome);
        QCOMPARE(seen, 1 | (programFolderMine ? 0 : 2) | 4);
    }

    // The window program in a folder nobody may write in (read-only here):
    // the first start writes the template to the user's folder and says
    // where; the settings are read and written back there after.
    void windowProgramKeepsSettingsInTheUsersFolder() {
        // Root is not held back by permission bits, so taking away write permission would prove
        // nothing here. A read-only mount stops root too, but only root can make one.
        if (!runningAsRoot())
            QSKIP("needs root to mount a read-only folder");
        ProgramFixture f;
        const QByteArray bin = f.dir() + "bin/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(bin)));
        // Mounted after mkpath, since the mount point has to exist. The object lives to the end of
        // the function and so covers both runs.
        TmpfsMount readOnly(bin, "ro");
        // The program takes its own folder from this path, so it has to be set before start().
        f.gui.exePath = QString::fromUtf8(bin + "QM57");
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", f.dir() + "config");
        const QByteArray ini = f.dir() + "config/tilequay/QM57ini.txt";
        f.start();
        QVERIFY(QFileInfo::exists(QString::fromUtf8(ini)));
        // The order counts: first the first-run message with the file's real location, then the
        // reason why it is not beside the program.
        QCOMPARE(f.gui.messages,
                 (QStringList{tq::firstRunMessage(ini),
                              QStringLiteral("You may not write in QM57's own "
                                             "folder \"%1\", so your settings "
                                             "are kept in \"%2\": edit that file.")
                                  .arg(QString::fromUtf8(bin), QString::fromUtf8(ini))}));
        f.stop();
        // The second run has a fixture folder of its own, but shares the program path and the
        // still changed XDG_CONFIG_HOME with the first. It therefore finds the ini file the first
        // run left.
        ProgramFixture again;
        again.gui.exePath = f.gui.exePath;
        // Stands for the user's edit. The output file points into a real folder, and 7 minutes
        // differs from the template's 15, so the value read below can only come from this file.
        writeFile(ini, "[Misc]\r\nHow many images=1\r\nMinutes Per Update=7\r\n"
                       "[Destinations]\r\nFull drive path and name for output file=" +
                           f.dir() + "web/page.htm\r\n");
        TQM57f1& w = again.start();
        // With the file already there, neither the first-run message nor the note about its
        // location appears again.
        QVERIFY(again.gui.messages.isEmpty());
        QCOMPARE(w.settings.values.minutes, 7);
        // Setting the text does not count as leaving the box, so the exit handler is called
        // directly to take the number over into the settings.
        w.eMinsPerUpdate->setText(QStringLiteral("9"));
        w.eMinsPerUpdateExit();
        again.stop();
        savedXdg.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedXdg);
        QVERIFY(readFile(ini).contains("Minutes Per Update=9\r\n"));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(bin + "QM57ini.txt")));
    }

    // A folder with something in it occupies the ini file's name, so no file can be put there
    // whichever user runs the test. The failure must be reported once and end the start-up steps,
    // and the exit must leave the folder in place.
    void templateCannotBeWritten() {
        ProgramFixture f;
        QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + "QM57ini.txt/occupied")));
        TQM57f1& w = f.start();
        QCOMPARE(f.gui.errorReports.size(), 1);
        QVERIFY(f.gui.errorReports[0].startsWith(
            QString::fromUtf8("Unable to create file \"" + f.iniPath() + "\": ")));
        QVERIFY(f.gui.terminateRequested());
        QVERIFY(!w.Timer1->isEnabled()); // the steps after the failing one did not run
        QVERIFY(!w.settings.hadIniFileAlready);
        f.stop();
        QVERIFY(QFileInfo(QString::fromUtf8(f.iniPath())).isDir());
    }

    void emptyFileIsKeptAndDefaultsApply() {
        ProgramFixture f;
        f.writeIni("");
        TQM57f1& w = f.start();
        QVERIFY(f.gui.messages.isEmpty());
        QVERIFY(w.settings.hadIniFileAlready);
        QCOMPARE(w.settings.values.outputPath, QByteArray("C:/tmp.htm"));
        // The folder is the output path up to and including its last separator, here "C:/" out of
        // "C:/tmp.htm".
        QCOMPARE(w.settings.outputFolder, QByteArray("C:/"));
        QCOMPARE(w.settings.values.dataRoot, QByteArray("C:\\"));
        QCOMPARE(w.settings.values.streamFolders[0], "C:\\" + kPlaceholder);
        QCOMPARE(w.settings.values.labels[4], QByteArray("Img5"));
        QCOMPARE(w.settings.values.scratchSubfolder, QByteArray("Images/"));
        QCOMPARE(w.settings.streams, 8);
        QCOMPARE(w.settings.values.minutes, 15);
        QCOMPARE(w.geometry().size(), QSize(560, 300));
        f.stop();
        // The exit fills the file with the defaults that applied during the run.
        QCOMPARE(readFile(f.iniPath()), dataFile("empty_file.written_back.ini"));
    }

    void outputPath_data() {
        // A path is accepted when it has a slash or backslash somewhere after its first character;
        // the folder is then everything up to the last one. "/srv/www/" is its own folder, while
        // "tmp.htm" has none and is refused. A missing key is no error, as the default C:/tmp.htm
        // steps in, but a key with an empty value is refused.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("backslashes kept")
            << QByteArray("Full drive path and name for output file=C:\\www\\pics.htm") << true
            << QByteArray("C:\\www\\");
        QTest::newRow("ends in a separator")
            << QByteArray("Full drive path and name for output file=/srv/www/") << true
            << QByteArray("/srv/www/");
        QTest::newRow("key missing") << QByteArray("Other=1") << true << QByteArray("C:/");
        QTest::newRow("no folder") << QByteArray("Full drive path and name for output file=tmp.htm")
                                   << false << QByteArray();
        // The only separator is the very first character, and that is refused just like a path
        // without one.
        QTest::newRow("separator only first")
            << QByteArray("Full drive path and name for output file=/tmp.htm") << false
            << QByteArray();
        QTest::newRow("one character")
            << QByteArray("Full drive path and name for output file=x") << false << QByteArray();
        QTest::newRow("empty") << QByteArray("Full drive path and name for output file=") << false
                               << QByteArray();
        // The path is 1 + 300 + 6 = 307 bytes long and must come through whole, not cut at 255.
        QTest::newRow("longer than 255")
            << "Full drive path and name for output file=/" + QByteArray(300, 'd') + "/p.htm"
            << true << "/" + QByteArray(300, 'd') + "/";
    }
    // A refused path shows the message and asks to terminate, and the two must go together. The
    // folder is compared only for accepted rows.
    void outputPath() {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, folder);
        ProgramFixture f;
        const QByteArray content =
            "[Misc]\r\nHow many images=1\r\n[Destinations]\r\n" + line + "\r\n";
        f.writeIni(content);
        TQM57f1& w = f.start();
        QCOMPARE(f.gui.terminateRequested(), !accepted);
        QCOMPARE(f.gui.messages, accepted ? QStringList() : QStringList{kOutputMessage});
        if (accepted)
            QCOMPARE(w.settings.outputFolder, folder);
        f.stop();
        // Written back all the same, the rejected value unchanged.
        const QByteArray after = readFile(f.iniPath());
        // For the row with the missing key only the section header is looked for; what follows it
        // is left open.
        QVERIFY(after.contains("[Destinations]\r\n" +
                               (line.startsWith("Other") ? QByteArray() : line + "\r\n")));
        // The file was written without this section, so finding it proves that the exit did
        // rewrite the file.
        QVERIFY(after.contains("[PosnAndSize]"));
    }

    void folders_data() {
        // A root or stream path without a separator at its end gets a "/", and one that already
        // ends in either kind is left as it is. An empty root stays empty, so that stream paths
        // can be given in full, but an empty stream path becomes "/". Missing is not the same as
        // empty: a missing key brings in the default.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QByteArray>("stream1");
        QTest::newRow("root gets a slash")
            << QByteArray("Root for source data=C:/Cams\r\nPath  1=Cam1\r\n")
            << QByteArray("C:/Cams/") << QByteArray("Cam1/");
        QTest::newRow("backslashes stay")
            << QByteArray("Root for source data=C:\\Cams\\\r\nPath  1=Cam1\\\r\n")
            << QByteArray("C:\\Cams\\") << QByteArray("Cam1\\");
        QTest::newRow("empty root, full stream paths")
            << QByteArray("Root for source data=\r\nPath  1=/srv/cam\r\n") << QByteArray("")
            << QByteArray("/srv/cam/");
        QTest::newRow("empty stream path") << QByteArray("Root for source data=/r/\r\nPath  1=\r\n")
                                           << QByteArray("/r/") << QByteArray("/");
        QTest::newRow("root and path missing")
            << QByteArray("") << QByteArray("C:\\") << "C:\\" + kPlaceholder;
        // The real key has two blanks before the number. With one blank it is an unknown key, so
        // stream 1 counts as missing and gets the placeholder below "/r/".
        QTest::newRow("one blank is another key")
            << QByteArray("Root for source data=/r\r\nPath 1=Cam1\r\n") << QByteArray("/r/")
            << "/r/" + kPlaceholder;
    }
    void folders() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, stream1);
        ProgramFixture f;
        f.writeIni("[Destinations]\r\nFull drive path and name for output file=/w/p.htm\r\n" +
                   kSources + settings);
        TQM57f1& w = f.start();
        QCOMPARE(w.settings.values.dataRoot, root);
        QCOMPARE(w.settings.values.streamFolders[0], stream1);
    }

    void howManyImages_data() {
        // The number is cut to its low 8 bits before it is checked. So 270 = 256 + 14 passes as 14
        // without a message, 256 becomes 0 and is raised to 1, and -1 becomes 255 and is capped at
        // 14.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("streams");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("14") << QByteArray("14") << 14 << QStringList();
        QTest::newRow("15") << QByteArray("15") << 14 << QStringList{kTooMany};
        QTest::newRow("270 takes its low 8 bits") << QByteArray("270") << 14 << QStringList();
        QTest::newRow("256 gives 0, then 1") << QByteArray("256") << 1 << QStringList{kNoStreams};
        QTest::newRow("0") << QByteArray("0") << 1 << QStringList{kNoStreams};
        QTest::newRow("-1 gives 255") << QByteArray("-1") << 14 << QStringList{kTooMany};
        QTest::newRow("3") << QByteArray("3") << 3 << QStringList();
    }
    void howManyImages() {
        QFETCH(QByteArray, value);
        QFETCH(int, streams);
        QFETCH(QStringList, messages);
        ProgramFixture f;
        // Stream 14 is filled in each row, whatever the count, to show that loading does not stop
        // at the count.
        f.writeIni("[Misc]\r\nHow many images=" + value + "\r\n" + kSources +
                   "Path  14=Last/\r\nLabel 14=L14\r\n");
        TQM57f1& w = f.start();
        QCOMPARE(w.settings.streams, streams);
        QCOMPARE(f.gui.messages, messages);
        QVERIFY(!f.gui.terminateRequested());
        // Streams above the count are loaded all the same.
        QCOMPARE(w.settings.values.streamFolders[13], QByteArray("Last/"));
        QCOMPARE(w.settings.values.labels[13], QByteArray("L14"));
        // The log line of the cap came before the Messages window existed.
        QVERIFY(f.messages().lines().isEmpty());
        f.stop();
        // The corrected count goes back, not the one in the file: 15 is saved as 14, and 0 as 1.
        QVERIFY(readFile(f.iniPath())
                    .contains("How many images=" + QByteArray::number(streams) + "\r\n"));
    }

    // The [Older] keys: read, checked, never written back.
    void olderKeys_data() {
        // Each value is judged on its own. A bad one gives 0, which turns off that rule alone, and
        // one complaint; absent keys give 0 without a complaint.
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("perStream");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QStringList>("badKeys"); // each "key=value"
        QTest::newRow("absent") << QByteArray() << qint64(0) << qint64(0) << qint64(0)
                                << QStringList();
        QTest::newRow("all three")
            << QByteArray("[Older]\r\nDays to keep=30\r\nMegabytes to keep per stream=20000\r\n"
                          "Megabytes to keep free=0\r\n")
            << qint64(30) << qint64(20000) << qint64(0) << QStringList();
        QTest::newRow("letter case and blanks as elsewhere")
            << QByteArray("[older]\r\ndays to keep = 7\r\n") << qint64(7) << qint64(0) << qint64(0)
            << QStringList();
        // -1 and 1.5 are refused while the 9 beside them still takes effect.
        QTest::newRow("bad values turn their rule off")
            << QByteArray("[Older]\r\nDays to keep=-1\r\nMegabytes to keep per stream=1.5\r\n"
                          "Megabytes to keep free=9\r\n")
            << qint64(0) << qint64(0) << qint64(9)
            << QStringList{"Days to keep=-1", "Megabytes to keep per stream=1.5"};
        // An empty value is bad, unlike an absent key, and 99999999999 is above the limit of
        // 2147483647.
        QTest::newRow("empty, words, too big")
            << QByteArray("[Older]\r\nDays to keep=\r\nMegabytes to keep per stream=ten\r\n"
                          "Megabytes to keep free=99999999999\r\n")
            << qint64(0) << qint64(0) << qint64(0)
            << QStringList{"Days to keep=", "Megabytes to keep per stream=ten",
                           "Megabytes to keep free=99999999999"};
        // The rule the optional keys follow: digits only.
        QTest::newRow("a sign, blanks inside")
            << QByteArray("[Older]\r\nDays to keep=+30\r\nMegabytes to keep per stream=1 0\r\n")
            << qint64(0) << qint64(0) << qint64(0)
            << QStringList{"Days to keep=+30", "Megabytes to keep per stream=1 0"};
    }
    void olderKeys() {
        QFETCH(QByteArray, section);
        QFETCH(qint64, days);
        QFETCH(qint64, perStream);
        QFETCH(qint64, free);
        QFETCH(QStringList, badKeys);
        ProgramFixture f;
        // The output file lies in the fixture's folder because the updates below really write the
        // page.
        const QByteArray original =
            "[Destinations]\r\nFull drive path and name for output file=" + f.dir() + "p.htm\r\n" +
            section;
        f.writeIni(original);
        TQM57f1& w = f.start();
        QCOMPARE(w.settings.retention.daysToKeep, days);
        QCOMPARE(w.settings.retention.megabytesPerStream, perStream);
        QCOMPARE(w.settings.retention.megabytesFree, free);
        QStringList complaints;
        // Cut at the first "=": the part before it is the key and everything after it the value,
        // which may be empty as in "Days to keep=".
        for (const QString& bad : badKeys)
            complaints << QStringLiteral("Settings: \"%1\" in [Older] is \"%2\", not a whole "
                                         "number from 0 to 2147483647; that feature stays off.")
                              .arg(bad.section(u'=', 0, 0), bad.section(u'=', 1));
        QStringList lines;
        // The complaints wait in the settings as plain lines, in the order of the keys; the check
        // of the gui's messages below makes sure that none of them came up as a message box.
        for (const tq::Notice& n : w.settings.notices) {
            QCOMPARE(n.kind, tq::Notice::Kind::Line);
            lines << n.text;
        }
        QCOMPARE(lines, complaints);
        QVERIFY(f.gui.messages.isEmpty());
        // Start-up is over before the Messages window shows: the first update
        // tells them there, once.
        QVERIFY(clickDoItNow(w));
        // The second update must add nothing, or the lines collected below would hold each
        // complaint twice.
        QVERIFY(clickDoItNow(w));
        QStringList shown;
        // The window lists its latest line first, so prepending restores the order in which the
        // complaints were told.
        for (const QString& line : f.messages().lines())
            if (line.contains("[Older]"))
                shown.prepend(line.mid(line.indexOf(", ") + 2 + 9)); // after "hh:mm:ss:"
        QCOMPARE(shown, complaints);
        f.stop();
        const QByteArray after = readFile(f.iniPath());
        // Kept as the user wrote it, nothing added.
        QCOMPARE(after.count("[Older]") + after.count("[older]"), section.isEmpty() ? 0 : 1);
        // An equal number of "keep" shows that no [Older] key was added or lost, even in the rows
        // that name only some of them.
        QCOMPARE(after.count("keep"), section.count("keep"));
        if (section.contains("Days to keep=30"))
            QVERIFY(after.contains(section));
    }

    // The file stores Top before Left, while QPoint takes left first, so Top=123 and Left=45 give
    // (45, 123). The values written at exit are those of the window as it then stands, and the
    // section keeps its place at the head of the file.
    void windowPlacement() {
        ProgramFixture f;
        f.writeIni("[PosnAndSize]\r\nTop=123\r\nLeft=45\r\nHeight=333\r\nWidth=444\r\n");
        TQM57f1& w = f.start();
        QCOMPARE(w.pos(), QPoint(45, 123));
        QCOMPARE(w.size(), QSize(444, 333));
        w.move(60, 70);
        w.resize(600, 350);
        f.stop();
        QVERIFY(
            readFile(f.iniPath())
                .startsWith("[PosnAndSize]\r\nTop=70\r\nLeft=60\r\nHeight=350\r\nWidth=600\r\n"));
    }

    // Raises the template's count to 3, so that streams 2 and 3 are in use although their keys
    // exist only as comment lines. The exit has to add real keys for them without touching those
    // comments.
    void writeBackFromTemplateWithThreeStreams() {
        ProgramFixture f;
        f.writeIni(dataFile("template.ini").replace("How many images=1", "How many images=3"));
        TQM57f1& w = f.start();
        w.settings.values.minutes = 0; // as typed into the box
        f.stop();
        const QByteArray after = readFile(f.iniPath());
        // The missing keys go to the end of their section, after its comment lines and before the
        // single blank line that divides it from the next.
        QVERIFY(
            after.contains("Label 1=Img 01\r\n;Path  2=\r\n;Label 2=\r\n;Path  3=\r\n;Label 3=\r\n"
                           "Path  2=C:/QM57Sources/" +
                           kPlaceholder +
                           "\r\nLabel 2=Img2\r\n"
                           "Path  3=C:/QM57Sources/" +
                           kPlaceholder + "\r\nLabel 3=Img3\r\n\r\n[Destinations]"));
        QVERIFY(after.contains("[Misc]\r\nHow many images=3\r\n"));
        QVERIFY(after.contains("Minutes Per Update=0\r\n"));
        // Keys are added only up to the count of 3, although the streams above it have values in
        // memory too.
        QVERIFY(!after.contains("Path  4"));
        // Comments stay, the blank line inside [Misc] goes.
        QVERIFY(after.contains(";   update by hand with the \"Do It Now\" button, too.\r\nMinutes "
                               "Per Update=0\r\n\r\n[Source"));
        QVERIFY(after.startsWith(";Ini file (QM57ini.txt) for QM57"));
    }

    // Reading takes the first key that matches, whatever its letter case and the blanks around
    // "=", strips the quotes and adds the slash: "Cam 1" becomes Cam 1/. Writing replaces the
    // value on that same line under the key's own spelling, leaves the second occurrence alone and
    // adds the missing root after the section's last key.
    void writeBackKeepsKeyCaseAndSecondOccurrences() {
        ProgramFixture f;
        f.writeIni("[Misc]\r\nHow many images=1\r\n" + kSources +
                   "path  1 = \"Cam 1\"\r\nPath  1=second\r\nLabel 1=x\r\n");
        TQM57f1& w = f.start();
        QCOMPARE(w.settings.values.streamFolders[0], QByteArray("Cam 1/"));
        f.stop();
        QVERIFY(readFile(f.iniPath())
                    .contains(kSources + "path  1=Cam 1/\r\nPath  1=second\r\nLabel 1=x\r\n"
                                         "Root for source data=C:\\\r\n"));
    }

    // With its file gone, the exit has no old lines to keep and writes the settings out in full.
    // As the run began with an empty file and changed nothing, the result equals the one for an
    // empty file.
    void settingsFileDeletedDuringRun() {
        ProgramFixture f;
        f.writeIni("");
        f.start();
        QVERIFY(QFile::remove(QString::fromUtf8(f.iniPath())));
        f.stop();
        QCOMPARE(readFile(f.iniPath()), dataFile("empty_file.written_back.ini"));
    }

    // A limit on file size makes the write fail partway, as a full disk would, and holds for root
    // as well. The old file must survive complete, with one message and no temporary file beside
    // it.
    void settingsFileCannotBeWrittenAtExit() {
        ProgramFixture f;
        const QByteArray original = dataFile("template.ini");
        f.writeIni(original);
        f.start();
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Copying the old limits keeps the hard limit unchanged, so the soft one can be raised
        // again afterwards.
        struct rlimit small = old;
        // Going over the limit raises SIGXFSZ, which would end the process by default; with the
        // signal ignored, the write returns an error instead. The limit covers the whole process,
        // so it is in force only around stop().
        small.rlim_cur = 100; // the disk is full
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        f.stop();
        ::setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(f.gui.messages.size(), 1);
        QVERIFY(f.gui.messages[0].startsWith(
            QString::fromUtf8("The settings were not saved to \"" + f.iniPath() + "\": ")));
        QCOMPARE(readFile(f.iniPath()), original);
        // Hidden files are counted as well, because the program's temporary names begin with a
        // dot.
        QCOMPARE(QDir(QString::fromUtf8(f.dir())).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Write access to the folder would be enough to replace the file by renaming another over it,
    // so this holds the exit to the file's own mode. Content and mode stay as they were, and the
    // one message ends with the system's text for EACCES.
    void readOnlySettingsFileStaysAsItIs() {
        ProgramFixture f;
        const QByteArray original = dataFile("hand_edited.ini");
        f.writeIni(original);
        QCOMPARE(::chmod(f.iniPath().constData(), 0444), 0);
        TQM57f1& w = f.start();
        w.settings.values.minutes = 30; // a change that would be written back
        f.stop();
        QCOMPARE(readFile(f.iniPath()), original);
        QCOMPARE(modeOf(f.iniPath()), mode_t(0444));
        QCOMPARE(f.gui.messages, QStringList{QString::fromUtf8("The settings were not saved to \"" +
                                                               f.iniPath() + "\": ") +
                                             QString::fromLocal8Bit(std::strerror(EACCES))});
    }

    // The values must be found in spite of the mark, and as nothing changes during the run the
    // exit must give back the very same bytes.
    void settingsSavedWithByteOrderMark() {
        ProgramFixture f;
        const QByteArray saved = dataFile("saved_with_bom.ini");
        f.writeIni(saved);
        TQM57f1& w = f.start();
        QCOMPARE(w.settings.values.minutes, 20);
        QCOMPARE(int(w.settings.streams), 2);
        QCOMPARE(w.settings.values.outputPath, QByteArray("/srv/www/index.htm"));
        f.stop();
        QCOMPARE(readFile(f.iniPath()), saved);
    }

    // Temporary files that a killed run left where the program writes go:
    // beside the settings file at start-up, elsewhere with the first update
    // (off the window's thread); names that only look like them stay.
    void leftoverTemporariesAtStartUp_data() {
        // A name is taken for a leftover when it starts with a dot and ends in ".tq-" and exactly
        // six lower-case letters or digits, such as ".index.htm.tq-a1b2c3". It must also be a
        // file, and lie in a folder the program writes to: a stream's Older folder is cleaned, the
        // stream folder itself is not.
        QTest::addColumn<QByteArray>("folder"); // in the program's folder
        QTest::addColumn<QByteArray>("name");   // a trailing "/" makes it a folder
        QTest::addColumn<bool>("removed");
        QTest::newRow("beside the settings file")
            << QByteArray() << QByteArray(".QM57ini.txt.tq-0a9z3k") << true;
        QTest::newRow("page's folder")
            << QByteArray("web/") << QByteArray(".index.htm.tq-a1b2c3") << true;
        QTest::newRow("scratch folder")
            << QByteArray("web/Images/") << QByteArray(".TmpImg01.jpg.tq-zz9999") << true;
        QTest::newRow("first stream's Older")
            << QByteArray("cams/cam1/Older/") << QByteArray(".p.jpg.tq-abcdef") << true;
        QTest::newRow("second stream's Older")
            << QByteArray("cams/cam2/Older/") << QByteArray(".q.jpg.tq-000000") << true;
        QTest::newRow("capital letters")
            << QByteArray("web/") << QByteArray(".index.htm.tq-A1B2C3") << false;
        QTest::newRow("five characters")
            << QByteArray("web/") << QByteArray(".index.htm.tq-a1b2c") << false;
        QTest::newRow("seven characters")
            << QByteArray("web/") << QByteArray(".index.htm.tq-a1b2c3d") << false;
        QTest::newRow("no leading dot")
            << QByteArray("web/") << QByteArray("index.htm.tq-a1b2c3") << false;
        QTest::newRow("another program's tag")
            << QByteArray("web/") << QByteArray(".index.htm.tmp-a1b2c3") << false;
        QTest::newRow("a folder of that name")
            << QByteArray("web/") << QByteArray(".x.tq-abcdef/") << false;
        QTest::newRow("in a stream folder")
            << QByteArray("cams/cam1/") << QByteArray(".p.jpg.tq-abcdef") << false;
    }
    // Each row places a single candidate in a full set of folders, then starts the program and
    // runs one update. That way a file that stays does so because of its name, kind or folder, and
    // not because its folder was never in use.
    void leftoverTemporariesAtStartUp() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(bool, removed);
        ProgramFixture f;
        for (const char* sub : {"web/Images", "cams/cam1/Older", "cams/cam2/Older"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(f.dir() + sub)));
        // The second stream's path ends in a backslash, yet its Older folder has to be found on
        // disk, so a backslash must work as a separator there too.
        f.writeIni("[Misc]\r\nHow many images=2\r\n" + kSources +
                   "Root for source data=" + f.dir() +
                   "cams/\r\nPath  1=cam1/\r\nPath  2=cam2\\\r\n"
                   "[Destinations]\r\nFull drive path and name for output file=" +
                   f.dir() + "web/index.htm\r\n");
        writeFile(f.dir() + "web/index.htm", "page");
        const QByteArray path = f.dir() + folder + name;
        if (name.endsWith('/'))
            QVERIFY(QDir().mkpath(QString::fromUtf8(path)));
        else
            writeFile(path, "half a file");
        TQM57f1& w = f.start();
        // Only the settings file's folder is cleaned during start-up, so only that row can be
        // checked before the first update.
        if (folder.isEmpty())
            QCOMPARE(QFileInfo::exists(QString::fromUtf8(path)), !removed);
        QVERIFY(clickDoItNow(w));
        QCOMPARE(QFileInfo::exists(QString::fromUtf8(path)), !removed);
        // The old content was "page", so this shows that the update really ran through to writing
        // the page.
        QVERIFY(readFile(f.dir() + "web/index.htm").startsWith("<html>\r\n"));
    }

    void windowOutOfReach_data() {
        // A window stays where it was stored while its title bar is not above the screen and at
        // least 40 pixels of it are in reach. Otherwise it is moved just far enough to lie against
        // the nearest edge, and only in the direction that failed.
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QList<int>>("wanted"); // left, top, width, height as stored
        QTest::addColumn<QList<int>>("placed");
        const QRect hd(0, 0, 1920, 1040);
        // The usable area need not begin at 0. A window at -600 with a width of 560 ends at -40,
        // and is brought to 64, the first column beside the panel.
        const QRect panelLeft(64, 0, 1856, 1080); // a panel along the left edge
        QTest::newRow("as stored")
            << hd << QList<int>{20, 10, 560, 300} << QList<int>{20, 10, 560, 300};
        QTest::newRow("partly off, title bar in reach")
            << hd << QList<int>{1500, 900, 560, 300} << QList<int>{1500, 900, 560, 300};
        // 1920 - 1880 leaves exactly 40 pixels, which is enough. One pixel further only 39 are
        // left, and the window goes to 1920 - 560 = 1360.
        QTest::newRow("40 pixels of title bar in reach")
            << hd << QList<int>{1880, 10, 560, 300} << QList<int>{1880, 10, 560, 300};
        QTest::newRow("39 pixels are not")
            << hd << QList<int>{1881, 10, 560, 300} << QList<int>{1360, 10, 560, 300};
        // The right edge, 2147483647 + 560, does not fit in an int, and the result must still be
        // 1360.
        QTest::newRow("far right")
            << hd << QList<int>{2147483647, 10, 560, 300} << QList<int>{1360, 10, 560, 300};
        // Written as a subtraction because 2147483648 is too large for an int literal, so its
        // negation would not be an int either.
        QTest::newRow("far left") << hd << QList<int>{-2147483647 - 1, 10, 560, 300}
                                  << QList<int>{0, 10, 560, 300};
        QTest::newRow("title bar above the screen")
            << hd << QList<int>{20, -1, 560, 300} << QList<int>{20, 0, 560, 300};
        // 1040 - 1001 leaves 39 rows, so the window moves up to 1040 - 300 = 740 while its left
        // edge stays at 20.
        QTest::newRow("title bar below the screen")
            << hd << QList<int>{20, 1001, 560, 300} << QList<int>{20, 740, 560, 300};
        // The size is cut to the screen's, but the left edge may stay at -5, since 1915 pixels of
        // the title bar are still in reach.
        QTest::newRow("larger than the screen")
            << hd << QList<int>{-5, 0, 5000, 3000} << QList<int>{-5, 0, 1920, 1040};
        QTest::newRow("behind a panel")
            << panelLeft << QList<int>{-600, 10, 560, 300} << QList<int>{64, 10, 560, 300};
    }
    // Tests the calculation alone, with made-up screens and no window. The four numbers go in as
    // left, top, width and height, not in the order of the ini file.
    void windowOutOfReach() {
        QFETCH(QRect, screen);
        QFETCH(QList<int>, wanted);
        QFETCH(QList<int>, placed);
        const tq::WindowPlace place =
            tq::placeOnScreen({wanted[0], wanted[1], wanted[2], wanted[3]}, screen);
        QCOMPARE((QList<int>{place.left, place.top, place.width, place.height}), placed);
    }

    // Shows that start-up applies the same correction with the real screen's usable area.
    void windowOutOfReachAtStartUp() {
        ProgramFixture f;
        f.writeIni("[PosnAndSize]\r\nTop=10\r\nLeft=2147483647\r\nHeight=300\r\nWidth=560\r\n");
        TQM57f1& w = f.start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last column inside the area, hence the + 1: on a screen 1920 wide
        // starting at 0 it is 1919, and 1919 + 1 - 560 gives 1360.
        QCOMPARE(w.pos(), QPoint(screen.right() + 1 - 560, 10));
        QCOMPARE(w.size(), QSize(560, 300));
    }
};

// Supplies main() with the application object the windows need. The .moc file has to be included
// after the class because a Q_OBJECT class declared in a source file has its generated code
// compiled there.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
