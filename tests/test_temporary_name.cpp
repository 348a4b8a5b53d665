// The names of temporary files: every one made is told a leftover, in bytes
// and in UTF-16 alike, and nothing else is.
#include "platform/temporary_name.h"

#include <QTest>

using tq::fs::isLeftoverTemporaryName;
using tq::fs::temporaryNameFor;

class TestTemporaryName : public QObject {
    Q_OBJECT

  private slots:
    void madeNamesAreLeftovers() {
        // A plain name, one with capitals, and one of 300 bytes that passes the cut at 200.
        for (const std::string& name :
             {std::string("index.html"), std::string("QM57ini.txt"), std::string(300, 'x')}) {
            // A made name gains 11 bytes: a leading dot, ".tq-" and six characters. The 10 bytes
            // of index.html become 21, and the 300 of the long name become 200 + 11 = 211.
            const std::string made = temporaryNameFor(std::string_view(name));
            QVERIFY2(isLeftoverTemporaryName(std::string_view(made)), made.c_str());
            // Long names keep their first 200 bytes, so the result fits a name.
            QCOMPARE(made.size(), std::min<std::size_t>(name.size(), 200) + 11);
            const std::size_t kept = std::min<std::size_t>(name.size(), 200);
            QCOMPARE(made.front(), '.');
            QCOMPARE(made.compare(1, kept, name, 0, kept), 0);
            // Widening byte by byte gives the same text only because these names are ASCII.
            const std::wstring wide(name.begin(), name.end());
            QVERIFY(isLeftoverTemporaryName(
                std::wstring_view(temporaryNameFor(std::wstring_view(wide)))));
        }
    }

    void otherNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        QTest::newRow("made") << ".index.html.tq-a1b2c3" << true;
        QTest::newRow("the page itself") << "index.html" << false;
        QTest::newRow("no leading dot") << "index.html.tq-a1b2c3" << false;
        // The leading dot here is the tag's own, so no original name stands between the two.
        QTest::newRow("nothing before the tag") << ".tq-a1b2c3" << false;
        QTest::newRow("five letters") << ".index.html.tq-a1b2c" << false;
        QTest::newRow("capitals") << ".index.html.tq-A1B2C3" << false;
        QTest::newRow("another tag") << ".index.html.tx-a1b2c3" << false;
        // The last letter is one UTF-16 unit but two UTF-8 bytes: the tail is six units wide yet
        // seven bytes long, so a length check alone would let the wide form through.
        QTest::newRow("a letter beyond ASCII")
            << QString::fromUtf8(".index.html.tq-a1b2c\u00e9") << false;
    }
    void otherNames() {
        QFETCH(QString, name);
        QFETCH(bool, leftover);
        const QByteArray bytes = name.toUtf8();
        QCOMPARE(isLeftoverTemporaryName(std::string_view(bytes.constData(), size_t(bytes.size()))),
                 leftover);
        QCOMPARE(isLeftoverTemporaryName(std::wstring_view(name.toStdWString())), leftover);
    }
};

QTEST_MAIN(TestTemporaryName)
#include "test_temporary_name.moc"
