// Date/time values, the default date-and-time text, Messages lines and the
// number texts, under chosen regional settings.
#include "core/date_texts.h"
#include "core/date_time.h"
#include "core/numbers.h"

#include <QTest>
#ifdef Q_OS_WIN
#include <QProcess>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>
#endif

using tq::CivilDateTime;

#ifdef Q_OS_WIN
namespace {

// The user's regional settings where Windows keeps them, put back as they
// were when the test ends.
class International {
  public:
    // The key stays open for the object's whole life, since set() and the destructor both work
    // through it. Read access is needed to save the old values, write access to change them.
    International() {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, nullptr, 0,
                          KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr);
    }
    // A value that was absent before is deleted again, not left behind as an empty string. This
    // also runs when a failed QCOMPARE returns early from the test.
    ~International() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                write(name, *value);
            else
                ::RegDeleteValueW(m_key, name.c_str());
        }
        ::RegCloseKey(m_key);
    }
    // The old value is saved only the first time a name is set. Saving again on a second call
    // would record the test's own value and put that back at the end.
    void set(const std::wstring& name, const QString& value) {
        bool saved = false;
        for (const auto& entry : m_saved)
            saved = saved || entry.first == name;
        if (!saved)
            m_saved.emplace_back(name, read(name));
        write(name, value.toStdWString());
    }

  private:
    std::optional<std::wstring> read(const std::wstring& name) const {
        wchar_t buffer[256];
        // The size goes in and comes out in bytes, not characters, hence the division by
        // sizeof(wchar_t) below.
        DWORD size = sizeof buffer;
        if (::RegQueryValueExW(m_key, name.c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
            return std::nullopt;
        // The stored size normally includes the closing null. "H:mm:ss" comes back as 16 bytes, or
        // 8 characters, and going through c_str() cuts that to the 7 that count.
        return std::wstring(buffer, size / sizeof(wchar_t)).c_str();
    }
    // The size must be in bytes and include the closing null: "HH:mm:ss" has 8 characters, so 9
    // are written, which is 18 bytes on Windows.
    void write(const std::wstring& name, const std::wstring& value) {
        ::RegSetValueExW(m_key, name.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY m_key{};
    // Names with their values from before the first set(); nullopt means that the value did not
    // exist.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_saved;
};

// A Windows machine has no LANG, LC_* or TZ; wine would pass them through.
QProcessEnvironment asOnWindows() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries from env does not disturb the loop.
    for (const QString& name : env.keys())
        if (name == u"LANG" || name == u"LANGUAGE" || name == u"TZ" || name.startsWith(u"LC_"))
            env.remove(name);
    return env;
}

// Runs the probe as a new process, which reads the regional settings afresh, and returns its
// output as lines. Empty lines are dropped, so callers' indexes count only lines with text.
QStringList probe(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(asOnWindows());
    p.start(QStringLiteral(TQ_WINDOWS_PROBE_PATH), arguments);
    // Waits at most two minutes. qFatal ends the whole test program, because without the probe's
    // output the callers would only compare empty strings.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("tq-windows-probe failed: %s", p.readAllStandardError().constData());
    // Wine's C library writes CR LF.
    return QString::fromUtf8(p.readAllStandardOutput())
        .remove(u'\r')
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace
#endif

class TestDateTexts : public QObject {
    Q_OBJECT
  private slots:
    void dayNumbers_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<double>("expected");
        // Day numbers count from 30 December 1899, so 1 January 1900 is 2 and not 1.
        QTest::newRow("day zero") << 1899 << 12 << 30 << 0.0;
        QTest::newRow("first of 1900") << 1900 << 1 << 1 << 2.0;
        QTest::newRow("7 Feb 2014") << 2014 << 2 << 7 << 41677.0;
        QTest::newRow("leap day 2024") << 2024 << 2 << 29 << 45351.0;
    }
    void dayNumbers() {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(double, expected);
        // Each row is checked in both directions, so an error shared by encoding and decoding
        // cannot cancel itself out as it could in a round trip alone.
        QCOMPARE(tq::encodeDateTime({y, m, d, 0, 0, 0}), expected);
        QCOMPARE(tq::decodeDateTime(expected), (CivilDateTime{y, m, d, 0, 0, 0}));
    }

    // Whole days are one apart, so the time has to fit in the fraction, where most seconds have no
    // exact binary value. Decoding must round to the nearest second; cutting off could turn
    // 23:59:59 into 23:59:58.
    void timeOfDayRoundTrips() {
        for (int s : {0, 1, 59, 3599, 43200, 86398, 86399}) {
            // Splits the second of the day: 3599 gives 0:59:59, 43200 gives 12:00:00 and 86399
            // gives 23:59:59.
            const CivilDateTime c{2107, 12, 31, s / 3600, s / 60 % 60, s % 60};
            QCOMPARE(tq::decodeDateTime(tq::encodeDateTime(c)), c);
        }
    }

    void defaultText_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("dt");
        QTest::addColumn<QString>("expected");
        // The afternoon hour shows whether the clock runs to 24, the morning hour whether a
        // leading zero is written, and midnight whether the time is left out.
        const double afternoon = tq::encodeDateTime({2014, 2, 7, 13, 5, 8});
        const double morning = tq::encodeDateTime({2014, 2, 7, 9, 5, 8});
        const double midnight = tq::encodeDateTime({2014, 2, 7, 0, 0, 0});
        QTest::newRow("en_GB afternoon") << "en_GB" << afternoon << "07/02/2014 13:05:08";
        QTest::newRow("en_GB morning keeps hour zero")
            << "en_GB" << morning << "07/02/2014 09:05:08";
        QTest::newRow("en_GB midnight is date alone") << "en_GB" << midnight << "07/02/2014";
        // Zero is a real date here, not a sign for "no date", and as it falls on midnight it shows
        // no time.
        QTest::newRow("en_GB stamp 0") << "en_GB" << 0.0 << "30/12/1899";
        QTest::newRow("en_US no hour zero, no AM/PM") << "en_US" << morning << "2/7/14 9:05:08";
        QTest::newRow("en_US afternoon 24-hour") << "en_US" << afternoon << "2/7/14 13:05:08";
        QTest::newRow("en_US stamp 0") << "en_US" << 0.0 << "12/30/99";
        QTest::newRow("de_DE") << "de_DE" << morning << "07.02.14 09:05:08";
        QTest::newRow("de_DE midnight") << "de_DE" << midnight << "07.02.14";
        // The locale's time pattern has words where a separator would stand, so the colon is used
        // instead.
        QTest::newRow("fr_CA: words between hours and minutes are no separator")
            << "fr_CA" << morning << "2014-02-07 09:05:08";
        QTest::newRow("fi_FI full stop") << "fi_FI" << morning << "7.2.2014 9.05.08";
        // The expected text reads 2014/2/7 9:05:08 in Persian digits. Month, day and hour have no
        // leading zero, but minutes and seconds keep theirs.
        QTest::newRow("fa_IR digits alike in date and time")
            << "fa_IR" << morning
            << QString::fromUtf8(
                   "\u06f2\u06f0\u06f1\u06f4/\u06f2/\u06f7 \u06f9:\u06f0\u06f5:\u06f0\u06f8");
        // The date looks like the en_US one, but the hour keeps its zero: 09 here against 9 there.
        QTest::newRow("C falls back to m/d/yy") << "C" << morning << "2/7/14 09:05:08";
        QTest::newRow("C stamp 0") << "C" << 0.0 << "12/30/99";
        // The counterpart of the midnight rows: a single second is enough to bring the time back,
        // with its hour written as 00.
        QTest::newRow("one second past midnight")
            << "en_GB" << tq::encodeDateTime({2014, 2, 7, 0, 0, 1}) << "07/02/2014 00:00:01";
    }
    void defaultText() {
        QFETCH(QString, locale);
        QFETCH(double, dt);
        QFETCH(QString, expected);
        const auto r = tq::RegionalSettings::fromLocale(QLocale(locale));
        QCOMPARE(tq::defaultDateTimeText(dt, r), expected);
    }

    void windowsFormats_data() {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("expected");
        QTest::newRow("German") << "dd.MM.yyyy"
                                << "HH:mm:ss"
                                << "07.02.2014 09:05:08";
        // The single h gives an hour without a zero, and the tt mark is dropped along with the
        // blank before it.
        QTest::newRow("US, hours without zero, 12-hour clock ignored") << "M/d/yyyy"
                                                                       << "h:mm:ss tt"
                                                                       << "2/7/2014 9:05:08";
        QTest::newRow("Japanese") << "yyyy/MM/dd"
                                  << "H:mm:ss"
                                  << "2014/02/07 9:05:08";
        QTest::newRow("Finnish full stops") << "d.M.yyyy"
                                            << "H.mm.ss"
                                            << "7.2.2014 9.05.08";
        // The era goes together with the blank after it, and the quotes go while their text stays.
        // The time format has no seconds and a word as separator, yet the result has both seconds
        // and colons.
        QTest::newRow("quoted text kept, era dropped") << "gg yyyy'-'MM'-'dd'x'"
                                                       << "HH 'h' mm"
                                                       << "2014-02-07x 09:05:08";
        // The length of each run of y decides: one y gives 14, five give 2014.
        QTest::newRow("one y is two digits, five are four") << "d/M/y yyyyy"
                                                            << "HH:mm:ss"
                                                            << "7/2/14 2014 09:05:08";
        // An x outside quotes is copied as it stands, between day 07 and month 02.
        QTest::newRow("other letters are text") << "ddxMM"
                                                << "HH:mm:ss"
                                                << "07x02 09:05:08";
        // Empty formats leave the defaults in place: a short date without zeros, an hour with one,
        // and colons.
        QTest::newRow("nothing given keeps m/d/yy") << ""
                                                    << ""
                                                    << "2/7/14 09:05:08";
    }
    void windowsFormats() {
        QFETCH(QString, shortDate);
        QFETCH(QString, timeFormat);
        QFETCH(QString, expected);
        // The locale is the same for each row, so differences in the results come from the two
        // format strings alone.
        const auto r = tq::RegionalSettings::fromWindowsFormats(QLocale(QLocale::English),
                                                                shortDate, timeFormat);
        QCOMPARE(tq::defaultDateTimeText(tq::encodeDateTime({2014, 2, 7, 9, 5, 8}), r), expected);
    }

#ifdef Q_OS_WIN
    // What the user set in the regional settings, not the environment.
    void windowsRegionalSettings_data() {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("message");
        // The rows pass no date to the probe: page and message must match the two moments it
        // prints by itself, 1 May 2024 at 9:31:04 and 14 December 2026 at 8:05:09.
        QTest::newRow("German") << "dd.MM.yyyy"
                                << "HH:mm:ss"
                                << "01.05.2024 09:31:04"
                                << "14.12.2026, 08:05:09:x";
        QTest::newRow("British") << "dd/MM/yyyy"
                                 << "HH:mm:ss"
                                 << "01/05/2024 09:31:04"
                                 << "14/12/2026, 08:05:09:x";
        QTest::newRow("Japanese") << "yyyy/MM/dd"
                                  << "H:mm:ss"
                                  << "2024/05/01 9:31:04"
                                  << "2026/12/14, 8:05:09:x";
        QTest::newRow("US") << "M/d/yyyy"
                            << "h:mm:ss tt"
                            << "5/1/2024 9:31:04"
                            << "12/14/2026, 8:05:09:x";
        // A mixture set by hand: the two-digit year and the full stops in the time must both come
        // through, in the page's stamp and in the message line.
        QTest::newRow("user's own change: full stops") << "d.M.yy"
                                                       << "H.mm.ss"
                                                       << "1.5.24 9.31.04"
                                                       << "14.12.26, 8.05.09:x";
    }
    void windowsRegionalSettings() {
        QFETCH(QString, shortDate);
        QFETCH(QString, timeFormat);
        QFETCH(QString, page);
        QFETCH(QString, message);
        // Wine sets the user's settings back to the locale's own when the
        // locale kept with them is not the one it runs in.
        const QString lcid = probe({QStringLiteral("regional")}).value(0).mid(5);
        // Must live until the second probe has run, as its destructor puts the old settings back.
        International international;
        international.set(L"Locale", lcid);
        international.set(L"sShortDate", shortDate);
        international.set(L"sTimeFormat", timeFormat);
        // A second process is needed to see the values just written. Its third line is the page's
        // stamp and its fourth the message line; value() gives an empty string if a line is
        // absent, so the comparison fails without a crash.
        const QStringList seen = probe({QStringLiteral("regional")});
        QCOMPARE(seen.value(2), page);
        QCOMPARE(seen.value(3), message);
    }
#else
    void regionalSettingsFromEnvironment_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcTime");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LANG") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
                              << "07.02.14 09:05:08";
        // The two variables name different locales, so the result shows which one won: en_US would
        // give 2/7/14 9:05:08.
        QTest::newRow("LC_TIME over LANG") << QByteArray() << QByteArray("en_GB.UTF-8")
                                           << QByteArray("en_US.UTF-8") << "07/02/2014 09:05:08";
        QTest::newRow("LC_ALL over all") << QByteArray("en_US.UTF-8") << QByteArray("de_DE")
                                         << QByteArray("de_DE") << "2/7/14 9:05:08";
        // What follows the @ must not keep the locale from being recognised.
        QTest::newRow("modifier") << QByteArray() << QByteArray() << QByteArray("de_DE@euro")
                                  << "07.02.14 09:05:08";
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                 << "2/7/14 09:05:08";
        // POSIX in LC_ALL still wins over a usable LANG, and gives the same text as C.
        QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray() << QByteArray("de_DE")
                               << "2/7/14 09:05:08";
        QTest::newRow("nothing set")
            << QByteArray() << QByteArray() << QByteArray() << "2/7/14 09:05:08";
    }
    void regionalSettingsFromEnvironment() {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcTime);
        QFETCH(QByteArray, lang);
        QFETCH(QString, expected);
        // Kept so that the tests after this one run in the environment the program was started
        // with.
        const QByteArray saved[3] = {qgetenv("LC_ALL"), qgetenv("LC_TIME"), qgetenv("LANG")};
        const char* names[3] = {"LC_ALL", "LC_TIME", "LANG"};
        const QByteArray values[3] = {lcAll, lcTime, lang};
        // An empty value means that the variable is removed, not set to an empty string. The row
        // with nothing set depends on that.
        for (int i = 0; i < 3; ++i)
            values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
        // Must be read while the row's variables are in place. The text is made after they are
        // gone, so r has to hold all it needs by itself.
        const auto r = tq::RegionalSettings::system();
        // Put back before the comparison, because a failing QCOMPARE returns from the function at
        // once and would leave the row's values behind.
        for (int i = 0; i < 3; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        QCOMPARE(tq::defaultDateTimeText(tq::encodeDateTime({2014, 2, 7, 9, 5, 8}), r), expected);
    }
#endif

    void timeSeparatorFromLocale() {
        // Finnish writes the time with a full stop.
        const auto r = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("fi_FI")));
        QCOMPARE(tq::timeText(9, 5, 8, r), QStringLiteral("9.05.08"));
    }

    void messageLines_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // The date is followed by a comma and a blank, the time by a colon with nothing after it,
        // so a blank after that colon belongs to the message.
        QTest::newRow("colon then message") << "en_GB"
                                            << "hello"
                                            << "13/12/2024, 10:15:30:hello";
        QTest::newRow("empty message ends with colon") << "en_GB"
                                                       << ""
                                                       << "13/12/2024, 10:15:30:";
        QTest::newRow("leading blank kept") << "en_GB"
                                            << " hi"
                                            << "13/12/2024, 10:15:30: hi";
        QTest::newRow("en_US") << "en_US"
                               << "x"
                               << "12/13/24, 10:15:30:x";
    }
    void messageLines() {
        QFETCH(QString, locale);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const auto r = tq::RegionalSettings::fromLocale(QLocale(locale));
        QCOMPARE(tq::messageLine(tq::encodeDateTime({2024, 12, 13, 10, 15, 30}), message, r),
                 expected);
    }

    void messageLineAlwaysShowsTime() {
        // Unlike the page's stamps, a Messages line shows midnight too.
        const auto r = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("en_US")));
        // The en_US hour has no leading zero, so midnight is written 0:00:00;
        // defaultDateTimeText() would leave it out.
        QCOMPARE(tq::messageLine(tq::encodeDateTime({2024, 1, 2, 0, 0, 0}), "m", r),
                 QStringLiteral("1/2/24, 0:00:00:m"));
    }

    void twoDigitNumbers_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("0") << 0 << QByteArray("00");
        QTest::newRow("1") << 1 << QByteArray("01");
        QTest::newRow("9") << 9 << QByteArray("09");
        QTest::newRow("10") << 10 << QByteArray("10");
        QTest::newRow("14") << 14 << QByteArray("14");
        // The largest value the type holds: two digits are the least that is written, and a third
        // is not cut off.
        QTest::newRow("255") << 255 << QByteArray("255");
    }
    void twoDigitNumbers() {
        QFETCH(int, n);
        QFETCH(QByteArray, expected);
        // The cast keeps only the low eight bits, so rows must stay within 0 to 255; 256 would be
        // tested as 0.
        QCOMPARE(tq::twoDigitNumber(std::uint8_t(n)), expected);
    }

    void integers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("minutesBox"); // leading blanks and tabs allowed
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("20") << false << true << 20;
        QTest::newRow("plus") << QByteArray("+20") << false << true << 20;
        QTest::newRow("minus") << QByteArray("-1") << false << true << -1;
        QTest::newRow("max") << QByteArray("2147483647") << false << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit in an int, so a minus sign
        // before it would not give an int constant.
        QTest::newRow("min") << QByteArray("-2147483648") << false << true << int(-2147483647 - 1);
        // One past the largest value must be refused, not wrapped round to a negative number.
        QTest::newRow("too big") << QByteArray("2147483648") << false << false << 0;
        // Too big for 64 bits as well, so a parser that merely adds up in a wider type and checks
        // at the end would not do.
        QTest::newRow("far too big") << QByteArray("99999999999999999999") << false << false << 0;
        QTest::newRow("letters") << QByteArray("ten") << false << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << false << 0;
        QTest::newRow("sign only") << QByteArray("-") << false << false << 0;
        QTest::newRow("hex prefix") << QByteArray("$1F") << false << false << 0;
        QTest::newRow("0x prefix") << QByteArray("0x1F") << true << false << 0;
        QTest::newRow("box: leading blank") << QByteArray(" 20") << true << true << 20;
        QTest::newRow("box: leading tab") << QByteArray("\t20") << true << true << 20;
        // Only leading blanks are forgiven: one after the digits or after the sign makes the text
        // invalid even in the box.
        QTest::newRow("box: trailing blank") << QByteArray("20 ") << true << false << 0;
        QTest::newRow("box: blanks only") << QByteArray("   ") << true << false << 0;
        QTest::newRow("box: blank after sign") << QByteArray("+ 20") << true << false << 0;
        QTest::newRow("no leading blank outside the box")
            << QByteArray(" 20") << false << false << 0;
    }
    void integers() {
        QFETCH(QByteArray, text);
        QFETCH(bool, minutesBox);
        QFETCH(bool, valid);
        QFETCH(int, value);
        // The same text can have two outcomes: " 20" is 20 for the minutes box and invalid for
        // parseInt32().
        const auto parsed = minutesBox ? tq::parseMinutesText(text) : tq::parseInt32(text);
        QCOMPARE(parsed.has_value(), valid);
        // In invalid rows the 0 is only a filler and is not compared, as there is no parsed value
        // to read.
        if (valid)
            QCOMPARE(*parsed, value);
    }
};

QTEST_MAIN(TestDateTexts)
#include "test_date_texts.moc"
