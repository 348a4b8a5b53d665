// The optional keys for arrival-driven updates, stale streams and page
// reloads: their values, the messages for bad values, and write-back leaving
// them as the user wrote them.
#include "settings/ini_file.h"
#include "settings/optional_keys.h"
#include "settings/settings_values.h"

#include <QTest>

// Feeds INI text to the reader of three optional keys and checks the numbers it gives, the message
// for each refused value, and the text left after a write-back. The values test runs once per
// table row and goes from parsing to readOptionalKeys to the comparisons, while a single fixed
// case pins a message word for word. The write-back test goes the other way: it reads the general
// settings, writes them into the same document and looks at the rendered lines. The tests share no
// state, since each parses its own document.
class TestOptionalKeys : public QObject {
    Q_OBJECT
  private slots:
    void values_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("arrival");
        QTest::addColumn<int>("stale");
        QTest::addColumn<int>("reload");
        // List these in the order the messages come, because values() pairs the two lists by
        // index.
        QTest::addColumn<QStringList>("badKeys"); // keys named by the messages
        const QStringList none;
        QTest::newRow("absent") << QByteArray("[Misc]\nHow many images=3\n[Page]\n") << 0 << 0 << 0
                                << none;
        QTest::newRow("all set") << QByteArray("[Misc]\nSeconds after a picture arrives=1\n"
                                               "[Page]\nMinutes until a stream is stale=10\n"
                                               "Seconds between page reloads=60\n")
                                 << 1 << 10 << 60 << none;
        // A written 0 reads the same as an absent key and is no error, so it brings no message.
        QTest::newRow("zeros") << QByteArray("[Misc]\nSeconds after a picture arrives=0\n"
                                             "[Page]\nMinutes until a stream is stale=0\n"
                                             "Seconds between page reloads=0\n")
                               << 0 << 0 << 0 << none;
        // The section and key names match in any letter case, " 007 " reads as decimal 7, and the
        // quotes around 30 are dropped. The reload key is absent here, hence its 0.
        QTest::newRow("leading zeros, quotes, letter case, blanks around")
            << QByteArray("[misc]\nSECONDS after a picture arrives = 007 \n"
                          "[PAGE]\nMinutes until a stream is stale=\"30\"\n")
            << 7 << 30 << 0 << none;
        // The arrival key has a lower limit than the other two, which go up to the largest 32-bit
        // int.
        QTest::newRow("largest values")
            << QByteArray("[Misc]\nSeconds after a picture arrives=2147483\n"
                          "[Page]\nMinutes until a stream is stale=2147483647\n"
                          "Seconds between page reloads=2147483647\n")
            << 2147483 << 2147483647 << 2147483647 << none;
        QTest::newRow("keys in the wrong section are not theirs")
            << QByteArray("[Page]\nSeconds after a picture arrives=5\n"
                          "[Misc]\nSeconds between page reloads=5\n")
            << 0 << 0 << 0 << none;
        // A refused value reads as 0, and 1.5 is refused rather than cut to 1.
        QTest::newRow("negative, fraction, text")
            << QByteArray("[Misc]\nSeconds after a picture arrives=-1\n"
                          "[Page]\nMinutes until a stream is stale=1.5\n"
                          "Seconds between page reloads=ten\n")
            << 0 << 0 << 0
            << QStringList{"Seconds after a picture arrives", "Minutes until a stream is stale",
                           "Seconds between page reloads"};
        // An empty value is not the same as an absent key: both read as 0, but only the empty one
        // gets a message. "+5" is refused although its number would be in range.
        QTest::newRow("empty, sign, blank inside")
            << QByteArray("[Misc]\nSeconds after a picture arrives=\n"
                          "[Page]\nMinutes until a stream is stale=+5\n"
                          "Seconds between page reloads=1 0\n")
            << 0 << 0 << 0
            << QStringList{"Seconds after a picture arrives", "Minutes until a stream is stale",
                           "Seconds between page reloads"};
        // 2147484 is one over the arrival limit, and the twenty-digit number does not fit even 64
        // bits. Neither keeps the 4 between them from being read.
        QTest::newRow("too large; the others still read")
            << QByteArray("[Misc]\nSeconds after a picture arrives=2147484\n"
                          "[Page]\nMinutes until a stream is stale=4\n"
                          "Seconds between page reloads=99999999999999999999\n")
            << 0 << 4 << 0
            << QStringList{"Seconds after a picture arrives", "Seconds between page reloads"};
    }
    void values() {
        QFETCH(QByteArray, ini);
        QFETCH(int, arrival);
        QFETCH(int, stale);
        QFETCH(int, reload);
        QFETCH(QStringList, badKeys);
        const tq::OptionalKeysRead read = tq::readOptionalKeys(tq::IniDocument::parse(ini));
        QCOMPARE(read.values.secondsAfterArrival, arrival);
        QCOMPARE(read.values.minutesUntilStale, stale);
        QCOMPARE(read.values.secondsBetweenReloads, reload);
        // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end of
        // the messages.
        QCOMPARE(read.messages.size(), badKeys.size());
        for (int i = 0; i < badKeys.size(); ++i)
            QVERIFY2(read.messages[i].contains('"' + badKeys[i] + '"'),
                     qPrintable(read.messages[i]));
    }

    void messageText() {
        const auto read = tq::readOptionalKeys(
            tq::IniDocument::parse("[Misc]\nSeconds after a picture arrives=soon\n"));
        // The whole list is compared, so the two absent [Page] keys must add no message of their
        // own.
        QCOMPARE(read.messages,
                 QStringList{"Settings: \"Seconds after a picture arrives\" in [Misc] is "
                             "\"soon\", not a whole number from 0 to 2147483; that feature "
                             "stays off."});
    }

    // The program's write-back leaves the keys as the user wrote them, bad
    // values too, and adds none to a file without them.
    void notWrittenBack() {
        // One good value, one bad one and a zero: writing back the numbers as read would turn the
        // x into 0.
        const QByteArray lines = "[Misc]\nSeconds after a picture arrives=2\n"
                                 "[Page]\nMinutes until a stream is stale=x\n"
                                 "Seconds between page reloads=0\n";
        tq::IniDocument ini = tq::IniDocument::parse(lines);
        // Nothing is changed between reading and writing, so a difference in these lines can only
        // come from the round trip itself.
        tq::writeSettingsValues(ini, tq::readSettingsValues(ini), 1);
        const QByteArray rendered = ini.render().join('\n');
        // Each match starts at the section heading, so the keys must still stand right below it.
        // Lines the writer adds to a section have to come after them.
        QVERIFY(rendered.contains("[Misc]\nSeconds after a picture arrives=2\n"));
        QVERIFY(rendered.contains("[Page]\nMinutes until a stream is stale=x\n"
                                  "Seconds between page reloads=0\n"));

        tq::IniDocument plain = tq::IniDocument::parse("[Misc]\nHow many images=1\n");
        tq::writeSettingsValues(plain, tq::readSettingsValues(plain), 1);
        const QByteArray plainRendered = plain.render().join('\n');
        QVERIFY(!plainRendered.contains("[Page]"));
        QVERIFY(!plainRendered.contains("arrives"));
    }
};

QTEST_MAIN(TestOptionalKeys)
#include "test_optional_keys.moc"
