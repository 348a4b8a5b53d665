// The command line: the options runModeOf() takes are the ones the usage
// text lists, and, where the Debian packages ship manual pages, the ones
// those pages list; no page or text names another.
#include "frontend/command_line.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Every option-like word: "-h", "--check-remote"; not "re-read".
QSet<QString> optionWords(const QString& text) {
    static const QRegularExpression word(
        QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*[a-z]|(?<![\\w-])-[a-z]\\b"));
    QSet<QString> found;
    for (auto m = word.globalMatch(text); m.hasNext();)
        found.insert(m.next().captured());
    return found;
}

#ifndef Q_OS_WIN
// What a manual page gives as the program's options: the synopsis's
// bracket and each tag of OPTIONS, escaped dashes as dashes. Its prose may
// name other commands' options.
QString manOptionLines(const QString& troff) {
    QString section;
    QStringList lines;
    bool tag = false;
    for (const QString& line : troff.split(u'\n')) {
        if (line.startsWith(QLatin1String(".SH ")))
            section = line.mid(4);
        else if ((section == QLatin1String("SYNOPSIS") &&
                  line.startsWith(QLatin1String(".RB ["))) ||
                 (section == QLatin1String("OPTIONS") && tag))
            lines << line;
        tag = line == QLatin1String(".TP");
    }
    return lines.join(u'\n').replace(QStringLiteral("\\-"), QStringLiteral("-"));
}
#endif

QSet<QString> tableNames() {
    QSet<QString> names;
    for (const tq::CommandOption& option : tq::commandOptions())
        for (const QString& name : option.names)
            names.insert(name);
    return names;
}

QString sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(u' ');
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    void eachOptionRunsItsMode() {
        for (const tq::CommandOption& option : tq::commandOptions())
            for (const QString& name : option.names)
                QCOMPARE(tq::runModeOf({QStringLiteral("QM57"), name}), option.mode);
    }

    void notOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<tq::RunMode>("mode");
        QTest::newRow("none") << QStringList{"QM57"} << tq::RunMode::Window;
        QTest::newRow("a misspelt one") << QStringList{"QM57", "--servic"} << tq::RunMode::Unknown;
        QTest::newRow("one more") << QStringList{"QM57", "--service", "--version"}
                                  << tq::RunMode::Unknown;
        QTest::newRow("a single dash") << QStringList{"QM57", "-service"} << tq::RunMode::Unknown;
#ifndef Q_OS_WIN
        // The packages register the service here, not the program.
        QTest::newRow("Windows' registration")
            << QStringList{"QM57", "--install-service"} << tq::RunMode::Unknown;
        QTest::newRow("Windows' removal")
            << QStringList{"QM57", "--remove-service"} << tq::RunMode::Unknown;
#endif
    }
    void notOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(tq::RunMode, mode);
        QCOMPARE(tq::runModeOf(arguments), mode);
    }

    // The usage text of each program, and each manual page: every option
    // the table has, and no other.
    void everyOptionListed_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("the window program's --help") << tq::usageText(true);
        QTest::newRow("the service program's --help") << tq::usageText(false);
#ifndef Q_OS_WIN
        for (const char* page : {"tilequay-qt.1", "tilequay.8"})
            QTest::newRow(page) << manOptionLines(
                QString::fromUtf8(tqtest::readFile(QByteArray(TQ_PACKAGING_DIR "/") + page)));
#endif
    }
    void everyOptionListed() {
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        QCOMPARE(sorted(optionWords(text)), sorted(tableNames()));
    }

    // Where the settings are: the packages keep the service's in /etc.
    void usageSaysWhereTheSettingsAre() {
#ifdef Q_OS_WIN
        QVERIFY(tq::usageText().contains(QStringLiteral("QM57ini.txt beside the executable")));
#else
        for (bool window : {true, false})
            QVERIFY(tq::usageText(window).contains(QStringLiteral("/etc/tilequay/QM57ini.txt")));
        QVERIFY(tq::usageText(true).contains(QStringLiteral("~/.config/tilequay/")));
#endif
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
