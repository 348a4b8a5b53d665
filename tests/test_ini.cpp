// The settings file's syntax: look-ups, integers, the rewritten form and the
// first-run template.
#include "settings/ini_file.h"
#include "settings/ini_template.h"
#include "test_support.h"

#include <QTest>
#ifdef Q_OS_WIN
#include <QProcess>
#include <QTemporaryDir>
#endif

using tq::IniDocument;
using tqtest::dataFile;

// Documents are parsed from bytes in memory or from data files, asked through readText and
// readInteger, changed through writeText and writeInteger, and turned back into lines by render. A
// slot whose name ends in _data supplies the rows for the slot it is named after. render gives
// lines without their ends, so a comparison with a whole file joins them with CR LF and adds the
// last one itself.
class TestIni : public QObject {
    Q_OBJECT
  private slots:
    void lookups_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");
        // Must stay the same text as the fallback lookups() passes to readText. A row that expects
        // it says that the key is not found.
        const QByteArray def = "<default>";
        QTest::newRow("letter case ignored")
            << QByteArray("[misc]\nhow many IMAGES=3") << QByteArray("Misc")
            << QByteArray("How many images") << QByteArray("3");
        // Blanks inside a key are neither trimmed nor folded: "Path 1" in the file does not answer
        // to "Path  1". This matters because the real path keys have two blanks and the label keys
        // one.
        QTest::newRow("inner blanks count")
            << QByteArray("[S]\r\nPath 1=x") << QByteArray("S") << QByteArray("Path  1") << def;
        QTest::newRow("two blanks match") << QByteArray("[S]\r\nPath  1=x") << QByteArray("S")
                                          << QByteArray("Path  1") << QByteArray("x");
        // Blanks and tabs go from both ends of key and value, while the one inside "v w" stays.
        QTest::newRow("blanks around =") << QByteArray("[S]\n\t k \t=  v w  ") << QByteArray("S")
                                         << QByteArray("k") << QByteArray("v w");
        QTest::newRow("double quotes stripped")
            << QByteArray("[S]\nL=\"Camera one\"") << QByteArray("S") << QByteArray("L")
            << QByteArray("Camera one");
        QTest::newRow("single quotes stripped")
            << QByteArray("[S]\nL='x'") << QByteArray("S") << QByteArray("L") << QByteArray("x");
        // One character cannot be both the opening and the closing quote. Together with the next
        // row this holds quote stripping to a matching pair.
        QTest::newRow("lone quote kept")
            << QByteArray("[S]\nL='") << QByteArray("S") << QByteArray("L") << QByteArray("'");
        QTest::newRow("mixed quotes kept") << QByteArray("[S]\nL=\"x'") << QByteArray("S")
                                           << QByteArray("L") << QByteArray("\"x'");
        // A key that is there with nothing after the = gives an empty text; the fallback is for a
        // key that is missing.
        QTest::newRow("empty value is not the default")
            << QByteArray("[S]\nL=") << QByteArray("S") << QByteArray("L") << QByteArray("");
        QTest::newRow("first key wins")
            << QByteArray("[S]\nk=1\nk=2") << QByteArray("S") << QByteArray("k") << QByteArray("1");
        // [S] and [s] are the same name, as letter case is ignored. The search ends with the first
        // of them, so k in the second is not found: sections of one name are not merged.
        QTest::newRow("first section wins")
            << QByteArray("[S]\na=1\n[s]\nk=2") << QByteArray("S") << QByteArray("k") << def;
        QTest::newRow("split at first =")
            << QByteArray("[S]\nk=a=b") << QByteArray("S") << QByteArray("k") << QByteArray("a=b");
        QTest::newRow("comment is no key")
            << QByteArray("[S]\n;k=1") << QByteArray("S") << QByteArray(";k") << def;
        QTest::newRow("missing section")
            << QByteArray("[T]\nk=1") << QByteArray("S") << QByteArray("k") << def;
        QTest::newRow("keys before any section are not read")
            << QByteArray("k=1\n[S]") << QByteArray("S") << QByteArray("k") << def;
#ifndef Q_OS_WIN // Windows reads such bytes in its code page
        QTest::newRow("bytes beyond ASCII pass")
            << QByteArray("[S]\nk=caf\xc3\xa9 \xff") << QByteArray("S") << QByteArray("k")
            << QByteArray("caf\xc3\xa9 \xff");
#endif
        // If the mark were taken as part of the line, "[Misc]" would not open a section and k
        // would count as a key before any section.
        QTest::newRow("byte-order mark before the first section")
            << QByteArray("\xEF\xBB\xBF[Misc]\r\nk=1") << QByteArray("Misc") << QByteArray("k")
            << QByteArray("1");
        // With LF alone as the line end this content would be a single line, and j would not be
        // found.
        QTest::newRow("bare CR ends lines")
            << QByteArray("[S]\rk=1\rj=2") << QByteArray("S") << QByteArray("j") << QByteArray("2");
    }
    void lookups() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        QCOMPARE(IniDocument::parse(content).readText(section, key, "<default>"), expected);
    }

    void integers_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("letters") << QByteArray("ten") << 15;
        // Unlike readText, which returns an empty value as it is, readInteger falls back when
        // there are no digits.
        QTest::newRow("empty") << QByteArray("") << 15;
        QTest::newRow("plus") << QByteArray("+20") << 20;
        QTest::newRow("minus") << QByteArray("-1") << -1;
        // One more than the largest 32-bit signed integer, 2147483647. The fallback comes back,
        // not a wrapped or clamped number.
        QTest::newRow("out of range") << QByteArray("2147483648") << 15;
        // readText strips a matching pair of quotes, but the integer is converted with them still
        // there, so "20" in quotes gives 15 and not 20.
        QTest::newRow("double-quoted does not convert") << QByteArray("\"20\"") << 15;
        QTest::newRow("single-quoted does not convert") << QByteArray("'20'") << 15;
        // Read as hexadecimal this would be 20; the expected 15 shows that such a form is not
        // converted.
        QTest::newRow("hex") << QByteArray("$14") << 15;
    }
    void integers() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The value is the end of the content, with no line end after it, so these rows also cover
        // a last line that is not terminated.
        const auto ini = IniDocument::parse("[Misc]\nMinutes Per Update=" + value);
        QCOMPARE(ini.readInteger("Misc", "Minutes Per Update", 15), expected);
        QCOMPARE(ini.readInteger("Misc", "Missing", 15), 15);
    }

    void rewriteOfHandEditedFile() {
        auto ini = IniDocument::parse(dataFile("hand_edited.ini"));
        QCOMPARE(ini.readInteger("Misc", "How many images", 8), 3);
        QCOMPARE(ini.readText("Source Paths And Image Labels", "Path  1", {}),
                 QByteArray("Cam One/"));
        QCOMPARE(ini.readText("Source Paths And Image Labels", "Label 1", {}),
                 QByteArray("Front door"));
        ini.writeInteger("Misc", "How many images", 4);
        ini.writeText("Source Paths And Image Labels", "Path  1", "/x/");
        ini.writeText("Source Paths And Image Labels", "Label 2", "L2");
        ini.writeInteger("PosnAndSize", "Top", 5);
        // The whole file is compared, so the lines that the four writes leave alone are checked
        // along with those they change.
        QCOMPARE(ini.render().join("\r\n") + "\r\n", dataFile("hand_edited.rewritten.ini"));
    }

    // Rendering a file already in the rewritten form must change nothing, or repeated saves would
    // keep altering it.
    void rewrittenFileReadsTheSame() {
        const auto once = IniDocument::parse(dataFile("hand_edited.rewritten.ini"));
        QCOMPARE(once.render().join("\r\n") + "\r\n", dataFile("hand_edited.rewritten.ini"));
    }

    void byteOrderMarkIsKeptOnRewrite() {
        const QByteArray saved = dataFile("saved_with_bom.ini");
        auto ini = IniDocument::parse(saved);
        QCOMPARE(ini.readInteger("Misc", "Minutes Per Update", 15), 20);
        // Nothing has been written yet: parsing and rendering alone must give back the same bytes,
        // the mark included.
        QCOMPARE(ini.render().join("\r\n") + "\r\n", saved);
        ini.writeInteger("Misc", "Minutes Per Update", 5);
        const QByteArray rewritten = ini.render().join("\r\n") + "\r\n";
        // replace() works in place, hence the copy of saved. The expected bytes differ from the
        // saved ones in that number alone.
        QCOMPARE(rewritten, QByteArray(saved).replace("Update=20", "Update=5"));
    }

    // Bytes that are not UTF-8: on POSIX a name is bytes, so they pass
    // through as they are; Windows reads them in its ANSI code page.
    void textNotUtf8() {
        // The literal is split after \xDF because the e that follows is a hex digit too and would
        // be taken into the escape.
        const QByteArray file = "[Stream1]\r\nPath=C:\\Stra\xDF"
                                "e\\\r\n";
#ifdef Q_OS_WIN
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("QM57ini.txt"));
        tqtest::writeFile(path.toUtf8(), file);
        // As a Windows machine starts it: no LANG and the like, whose
        // character set wine would take for the code page.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing entries from env does not disturb the
        // loop.
        for (const QString& name : env.keys())
            if (name == u"LANG" || name == u"LANGUAGE" || name.startsWith(u"LC_"))
                env.remove(name);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(
            QStringLiteral(TQ_WINDOWS_PROBE_PATH),
            {QStringLiteral("settings"), path, QStringLiteral("Stream1"), QStringLiteral("Path")});
        // Also false when the program could not be started, not just after the two minutes have
        // run out.
        QVERIFY(p.waitForFinished(120000));
        // The program prints hex, one text a line: first the value read, then the file as
        // rendered. value() gives an empty array for a line that is not there, so short output
        // fails the comparison and does not index past the end.
        const QByteArrayList seen = p.readAllStandardOutput().replace("\r", "").split('\n');
        QCOMPARE(QByteArray::fromHex(seen.value(0)), QByteArray("C:\\Stra\xC3\x9F"
                                                                "e\\"));
        // Written back in the code page it came in.
        QCOMPARE(QByteArray::fromHex(seen.value(1)), file.chopped(2));
#else
        const auto doc = tq::IniDocument::parse(file);
        QCOMPARE(doc.readText("Stream1", "Path", {}), QByteArray("C:\\Stra\xDF"
                                                                 "e\\"));
        // render puts no line end after the last line, so the final CR LF, two bytes, is taken off
        // the expected file.
        QCOMPARE(doc.render().join("\r\n"), file.chopped(2));
#endif
    }

    void templateAsWritten() {
        // The time is passed in as text, which keeps the result the same on each run and lets it
        // be compared with a stored file.
        const QByteArrayList lines = tq::iniTemplateLines("07/02/2014 14:05:09");
        QCOMPARE(lines.size(), 68);
        QCOMPARE(lines.join("\r\n") + "\r\n", dataFile("template.ini"));
    }

    void templateParsesBack() {
        const auto ini = IniDocument::parse(dataFile("template.ini"));
        const QByteArray src = "Source Paths And Image Labels";
        // The fallbacks here differ from the values expected. With 15 as the fallback for the
        // minutes, for example, a missing key would pass unnoticed.
        QCOMPARE(ini.readInteger("Misc", "How many images", 8), 1);
        QCOMPARE(ini.readInteger("Misc", "Minutes Per Update", 0), 15);
        QCOMPARE(ini.readText(src, "Root for source data", {}), QByteArray("C:/QM57Sources/"));
        QCOMPARE(ini.readText(src, "Path  1", {}), QByteArray("Camera1/"));
        QCOMPARE(ini.readText(src, "Label 1", {}), QByteArray("Img 01"));
        // The template sets no second path, so the fallback is returned.
        QCOMPARE(ini.readText(src, "Path  2", "none"), QByteArray("none"));
        QCOMPARE(ini.readText("Destinations", "Full drive path and name for output file", {}),
                 QByteArray("C:\\temp\\tmp.htm"));
        QCOMPARE(ini.readText("Destinations", "Subfolder for scratch copies of images", {}),
                 QByteArray("Images/"));
        QCOMPARE(ini.readInteger("PosnAndSize", "Top", 0), 10);
        QCOMPARE(ini.readInteger("PosnAndSize", "Left", 0), 20);
        QCOMPARE(ini.readInteger("PosnAndSize", "Height", 0), 300);
        QCOMPARE(ini.readInteger("PosnAndSize", "Width", 0), 554);
    }

    void firstRunMessage() {
        const QString m = tq::firstRunMessage("C:/Tilequay/QM57ini.txt");
        // Paragraphs are parted by two CRs, so four such breaks make five parts. The next check
        // keeps LF out of the text altogether.
        QCOMPARE(m.split(QStringLiteral("\r\r")).size(), 5);
        QVERIFY(!m.contains(u'\n'));
        QVERIFY(m.startsWith(
            QStringLiteral("QM57 did not find its ini file in the folder that QM57.exe is in")));
        QVERIFY(
            m.contains(QStringLiteral("You must now edit that template with your text editor (")));
        QVERIFY(m.endsWith(
            QStringLiteral("whenever there is no ini file in the folder holding QM57.exe.")));
        // Where the file is, also after an installer, which leaves no zip file.
        QVERIFY2(m.contains(QStringLiteral("It is \"%1\"")
                                .arg(QDir::toNativeSeparators("C:/Tilequay/QM57ini.txt"))),
                 qPrintable(m));
        QVERIFY(!m.contains(QStringLiteral("zip file")));
    }
};

QTEST_MAIN(TestIni)
#include "test_ini.moc"
