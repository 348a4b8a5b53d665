// The file services on Windows: the platform's share modes, attributes,
// letter case, drive, long and "\\?\" paths, change notifications and free
// space, with a program that writes as an uploader does.
#include "harvest/stamps.h"
#include "platform/arrival_watcher.h"
#include "platform/file_system.h"
#include "platform/free_space.h"
#include "window/main_window.h"
#include "window_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTest>

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

using namespace tqtest;

namespace {

std::wstring wide(const QByteArray& path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path)).toStdWString();
}

// Makes `path` holding `content` with an access list of its own (none
// inherited): the user alone, or the user and Everyone (`others` 1). Given
// at its creation, as wine keeps only those.
bool createWithAccess(const QByteArray& path, const QByteArray& content, int others) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    char buffer[256];
    DWORD size = 0;
    const bool gotUser = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    wchar_t* user = nullptr;
    if (!gotUser ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user))
        return false;
    const QString sddl = QStringLiteral("D:P(A;;FA;;;%1)%2")
                             .arg(QString::fromWCharArray(user),
                                  others == 1 ? QStringLiteral("(A;;FR;;;WD)") : QString());
    ::LocalFree(user);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<const wchar_t*>(sddl.utf16()), SDDL_REVISION_1,
            &attributes.lpSecurityDescriptor, nullptr))
        return false;
    const HANDLE file =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, 0, nullptr);
    ::LocalFree(attributes.lpSecurityDescriptor);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool done =
        ::WriteFile(file, content.constData(), DWORD(content.size()), &written, nullptr) &&
        written == DWORD(content.size());
    return ::CloseHandle(file) && done;
}

bool setReadOnly(const QByteArray& path, bool readOnly) {
    const std::wstring p = wide(path);
    const DWORD a = ::GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES &&
           ::SetFileAttributesW(p.c_str(), readOnly ? a | FILE_ATTRIBUTE_READONLY
                                                    : a & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

bool isReadOnly(const QByteArray& path) {
    const DWORD a = ::GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// A handle held as a web server or an uploader would hold it.
class HeldOpen {
  public:
    HeldOpen(const QByteArray& path, DWORD access, DWORD share)
        : m_h(::CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
    ~HeldOpen() {
        if (valid())
            ::CloseHandle(m_h);
    }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_h;
};

// The writer program, started and waited for by line.
class Writer {
  public:
    explicit Writer(const QStringList& arguments) {
        m_p.start(QStringLiteral(TQ_WRITER_PATH), arguments);
    }
    ~Writer() {
        if (!m_p.waitForFinished(60000))
            m_p.kill();
    }
    QByteArray nextLine(int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_p.canReadLine() && !deadline.hasExpired())
            m_p.waitForReadyRead(100);
        return m_p.readLine().trimmed();
    }
    void send(const QByteArray& line) {
        m_p.write(line);
        m_p.waitForBytesWritten(10000);
    }
    bool running() {
        m_p.waitForFinished(0); // takes in an end that already came
        return m_p.state() != QProcess::NotRunning;
    }
    bool finished(int timeoutMs = 60000) {
        if (!running())
            return m_p.exitStatus() == QProcess::NormalExit && m_p.exitCode() == 0;
        return m_p.waitForFinished(timeoutMs) && m_p.exitCode() == 0;
    }

  private:
    QProcess m_p;
};

// A result's report, to show where it was expected to succeed.
template <class R> QByteArray reportOf(const R& result) {
    return result.ok() ? QByteArray() : result.failure().report().toUtf8();
}

QByteArray native(const QByteArray& path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path)).toUtf8();
}

// Settings for one stream "cam\" under `dir`, the page "web\index.htm",
// no timer; `misc` adds to [Misc].
QByteArray oneCamera(const QByteArray& dir, const QByteArray& misc = {}) {
    return "[Misc]\r\nHow many images=1\r\nMinutes Per Update=0\r\n" + misc +
           "[Source Paths And Image Labels]\r\nRoot for source data=" + native(dir) +
           "\r\nPath  1=cam\\\r\n[Destinations]\r\nFull drive path and name for output file=" +
           native(dir + "web/index.htm") + "\r\n";
}

// Sets the last write of `path` to `utc` plus `ns` nanoseconds, to the tick
// (100 ns) as FILETIME holds it.
bool setLastWrite(const QByteArray& path, std::int64_t utc, std::int64_t ns) {
    const std::int64_t ticks = (utc * 1'000'000'000 + ns) / 100 + 116'444'736'000'000'000LL;
    const FILETIME ft{DWORD(ticks & 0xffffffff), DWORD(ticks >> 32)};
    const HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool set = ::SetFileTime(h, nullptr, nullptr, &ft);
    return ::CloseHandle(h) && set;
}

// Updates until the picture at `copy` is `expected`: a picture sent again
// under its name goes out once it has stayed quiet for a while.
bool publishedOnceQuiet(TQM57f1& w, const QByteArray& copy, const QByteArray& expected) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (!clickDoItNow(w))
            return false;
        if (readFile(copy) == expected)
            return true;
        QTest::qWait(250);
    }
    return false;
}

} // namespace

class TestWindowsFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QByteArray m_dir; // ends with "/"
    std::int64_t m_now{0};

  private slots:
    void init() {
        QVERIFY(m_tmp.isValid());
        m_dir = QDir(m_tmp.path()).absolutePath().toUtf8() + '/';
        m_dir += QByteArray(QTest::currentTestFunction()) + '/';
        if (QTest::currentDataTag())
            m_dir += QByteArray::number(qHash(QByteArray(QTest::currentDataTag()))) + '/';
        QVERIFY(QDir().mkpath(QString::fromUtf8(m_dir + "Older")));
        m_now = QDateTime::currentSecsSinceEpoch();
    }

    // The platform's rule for "*.jpg": letter case ignored, short names and
    // hidden files left out.
    void listingFollowsThePlatformsRule() {
        for (const char* name : {"a.JPG", "b.Jpg", "c.jpg", "photo.jpeg", "d.jpg.txt", "hid.jpg"})
            writeFile(m_dir + name, jpegBytes(500));
        QVERIFY(::SetFileAttributesW(wide(m_dir + "hid.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));
        QSet<QByteArray> names;
        for (const tq::fs::DirEntry& e : tq::fs::listMatching(m_dir, "*.jpg"))
            names.insert(e.name);
        QCOMPARE(names, (QSet<QByteArray>{"a.JPG", "b.Jpg", "c.jpg"}));
    }

    // A file of secrets is read only when its access list lets no one in but
    // the user (and the system and administrators): judged by the file opened.
    void privateFileByItsAccessList_data() {
        // A file with no list at all is refused too; wine makes one only the
        // user may read of it, so that case is not here.
        QTest::addColumn<int>("others"); // 0: none, 1: Everyone may read
        QTest::addColumn<QString>("refusal");
        QTest::newRow("the user's alone") << 0 << QString();
        QTest::newRow("everyone may read")
            << 1 << QStringLiteral("Everyone may read or change it; make it yours alone: icacls");
    }
    void privateFileByItsAccessList() {
        QFETCH(int, others);
        QFETCH(QString, refusal);
        const QByteArray file = m_dir + "creds";
        QVERIFY(createWithAccess(file, "password=pw\n", others));
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(file, 64 * 1024);
        if (refusal.isEmpty()) {
            QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.failure().reason));
            QCOMPARE(*read, QByteArray("password=pw\n"));
        } else {
            QVERIFY(!read.ok());
            QVERIFY2(read.failure().reason.contains(refusal, Qt::CaseInsensitive),
                     qPrintable(read.failure().reason));
        }
    }

    // Last-write times to 100 ns, as FILETIME holds them.
    void lastWriteTimeToTheTick() {
        writeFile(m_dir + "t.jpg", jpegBytes(500));
        const std::int64_t ticks = 130362519081234567LL; // 2014-02-07 13:05:08.1234567 UTC
        FILETIME ft{DWORD(ticks & 0xffffffff), DWORD(ticks >> 32)};
        {
            const HANDLE h = ::CreateFileW(wide(m_dir + "t.jpg").c_str(), FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            QVERIFY(h != INVALID_HANDLE_VALUE);
            QVERIFY(::SetFileTime(h, nullptr, nullptr, &ft));
            ::CloseHandle(h);
        }
        const auto entries = tq::fs::listMatching(m_dir, "t.jpg");
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries[0].mtime, utcSeconds(2014, 2, 7, 13, 5, 8));
        QCOMPARE(entries[0].mtimeNs, utcSeconds(2014, 2, 7, 13, 5, 8) * 1000000000LL + 123456700);
    }

    // An uploader holding the picture open for writing while it writes it in
    // pieces: never published, never moved half; published once closed.
    void writerHoldingThePictureOpen() {
        const QByteArray whole = jpegBytes(200000, 7);
        writeFile(m_dir + "../source.jpg", whole);
        Writer writer({QStringLiteral("piece"), QString::fromUtf8(native(m_dir + "../source.jpg")),
                       QString::fromUtf8(native(m_dir + "up.jpg")), QStringLiteral("8"),
                       QStringLiteral("300")});
        QCOMPARE(writer.nextLine(), QByteArray("open"));
        QTest::qWait(400); // a piece or two in
        // Even as if it were long settled.
        const tq::UtcTime later = tq::utcFromSeconds(m_now + 600);
        tq::fs::Folder folder(m_dir);
        QVERIFY(folder.isOpen());
        auto published = folder.publish("up.jpg", m_dir + "copy.jpg", later);
        QVERIFY(!published.ok());
        QCOMPARE(published.failure().message, QStringLiteral("still being written"));
        QVERIFY(!QFile::exists(QString::fromUtf8(m_dir + "copy.jpg")));
        const auto entries = folder.list("up.jpg");
        QCOMPARE(entries.size(), size_t(1));
        QVERIFY(!folder.moveInto(entries[0], "Older", later).ok());
        QVERIFY(QFile::exists(QString::fromUtf8(m_dir + "up.jpg")));
        QCOMPARE(writer.nextLine(), QByteArray("closed"));
        QVERIFY(writer.finished());
        published = folder.publish("up.jpg", m_dir + "copy.jpg", later);
        QVERIFY2(published.ok(), reportOf(published).constData());
        QCOMPARE(readFile(m_dir + "copy.jpg"), whole);
        const auto settled = folder.list("up.jpg");
        QVERIFY(folder.moveInto(settled[0], "Older", later).ok());
        QCOMPARE(readFile(m_dir + "Older/up.jpg"), whole);
    }

    // A picture is opened only when it can matter: one unchanged since it
    // was published is not opened to be looked at, nor to be published into
    // a copy that still holds it, so that an uploader may hold it alone
    // meanwhile; after any change it is read anew, and the uploader's hold
    // then says it is being written.
    void publishedPictureOpenedOnlyWhenItCanMatter_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("looked"); // the picture is read to be looked at
        QTest::addColumn<bool>("opened"); // and to be published
        QTest::newRow("nothing changed") << QString() << false << false;
        QTest::newRow("its copy replaced") << QStringLiteral("copy") << false << true;
        QTest::newRow("rewritten with its size and time") << QStringLiteral("same") << true << true;
    }
    void publishedPictureOpenedOnlyWhenItCanMatter() {
        QFETCH(QString, change);
        QFETCH(bool, looked);
        QFETCH(bool, opened);
        const QByteArray picture = jpegBytes(30000, 5);
        writeFile(m_dir + "cam.jpg", picture);
        setMtime(m_dir + "cam.jpg", m_now - 100);
        tq::fs::Folder folder(m_dir);
        const auto first = folder.publish("cam.jpg", m_dir + "copy.jpg", tq::utcFromSeconds(m_now));
        QVERIFY2(first.ok(), reportOf(first).constData());
        if (change == "copy")
            writeFile(m_dir + "copy.jpg", "another picture");
        if (change == "same") {
            writeFile(m_dir + "cam.jpg", jpegBytes(30000, 6).left(picture.size()));
            setMtime(m_dir + "cam.jpg", m_now - 100);
            QCOMPARE(tq::fs::listMatching(m_dir, "cam.jpg")[0].mtimeNs, first->mtimeNs);
        }
        const HeldOpen uploader(m_dir + "cam.jpg", GENERIC_WRITE, 0);
        QVERIFY(uploader.valid());
        const auto look = folder.look("cam.jpg", tq::utcFromSeconds(m_now));
        QVERIFY(look.ok());
        QCOMPARE(*look, looked ? tq::fs::Look::Unfinished : tq::fs::Look::Picture);
        const auto again = folder.publish("cam.jpg", m_dir + "copy.jpg", tq::utcFromSeconds(m_now));
        if (opened) {
            QVERIFY(!again.ok());
            QCOMPARE(again.failure().message, QStringLiteral("still being written"));
        } else {
            QVERIFY2(again.ok(), reportOf(again).constData());
            QCOMPARE(again->mtimeNs, first->mtimeNs);
            QCOMPARE(again->size, first->size);
            QCOMPARE(readFile(m_dir + "copy.jpg"), picture);
        }
    }

    // A camera sending its one picture again under the same name: while it
    // writes, the stream keeps the picture and date it showed, whatever the
    // uploader shares; only young, the picture is not opened and nothing is
    // said, and once quiet and still held it is being written and said so;
    // the new picture goes out once closed.
    void aPictureSentAgainUnderItsName_data() {
        QTest::addColumn<QString>("share");
        QTest::newRow("shares nothing") << QStringLiteral("none");
        QTest::newRow("shares reading") << QStringLiteral("read");
    }
    void aPictureSentAgainUnderItsName() {
        QFETCH(QString, share);
        const QByteArray cam = m_dir + "cam/", images = m_dir + "web/Images/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(cam + "Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(images)));
        const QByteArray first = jpegBytes(60000, 1), second = jpegBytes(200000, 2);
        writeFile(cam + "cam.jpg", first);
        writeFile(m_dir + "second.jpg", second);
        ProgramFixture f;
        f.writeIni(oneCamera(m_dir));
        f.clock.followsSystem = true;
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const TDateTime shown = w.state.stamps[0];
        QCOMPARE(shown, tq::stampFromFileTime(mtimeOf(cam + "cam.jpg"), 0));
        QCOMPARE(readFile(images + "TmpImg01.jpg"), first);
        QVERIFY(tq::fs::fileExists(m_dir + "web/index.htm"));

        Writer writer({QStringLiteral("reupload"), QString::fromUtf8(native(m_dir + "second.jpg")),
                       QString::fromUtf8(native(cam + "cam.jpg")), share});
        QCOMPARE(writer.nextLine(), QByteArray("open")); // half of it written, still open
        f.clock.followsSystem = false;
        f.clock.utc = mtimeOf(cam + "cam.jpg"); // written a moment ago
        QVERIFY(clickDoItNow(w));
        QCOMPARE(f.messages().lines(), QStringList());
        f.clock.utc += 10; // quiet since, and still held by its writer
        QVERIFY(clickDoItNow(w));
        QVERIFY(clickDoItNow(w)); // named once
        f.clock.followsSystem = true;
        QVERIFY(writer.running());
        QCOMPARE(w.state.stamps[0], shown);
        QCOMPARE(readFile(images + "TmpImg01.jpg"), first);
        QVERIFY(!readFile(m_dir + "web/index.htm").contains("12/30/99"));
        const QStringList lines = f.messages().lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QStringLiteral(":Stream 1: %1cam.jpg is not published (still "
                                                  "being written); the page keeps the picture it "
                                                  "showed")
                                       .arg(QString::fromUtf8(native(m_dir) + "cam\\"))),
                 qPrintable(lines[0]));

        writer.send("go\n");
        QCOMPARE(writer.nextLine(), QByteArray("closed"));
        QVERIFY(writer.finished());
        // Out once it stayed quiet: wine grants no oplock to yield with.
        QVERIFY(publishedOnceQuiet(w, images + "TmpImg01.jpg", second));
        QCOMPARE(w.state.stamps[0], tq::stampFromFileTime(mtimeOf(cam + "cam.jpg"), 0));
        QCOMPARE(f.messages().lines().size(), 1);
        f.stop();
    }

    // A camera that sends its one picture again every 2.1 s (or 2.5 s),
    // where no oplock lets an open of ours yield: each picture is quiet
    // for its 2 s, to the nanosecond, before the next comes, and is looked
    // at again at that very moment and published. Meanwhile it is only
    // young, not being written: no line says so.
    void aNameSentAgainJustOverTheQuietTime_data() {
        QTest::addColumn<qint64>("everyMs");
        QTest::newRow("every 2.1 s") << qint64(2100);
        QTest::newRow("every 2.5 s") << qint64(2500);
    }
    void aNameSentAgainJustOverTheQuietTime() {
        QFETCH(qint64, everyMs);
        const QByteArray cam = m_dir + "cam/", copy = m_dir + "web/Images/TmpImg01.jpg";
        QVERIFY(QDir().mkpath(QString::fromUtf8(cam + "Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(m_dir + "web/Images")));
        // Sent first at a moment well into its second, as a camera's clock has it.
        const std::int64_t start = m_now - 600, startNs = 370'000'000;
        writeFile(cam + "cam.jpg", jpegBytes(60000, 100));
        QVERIFY(setLastWrite(cam + "cam.jpg", start - 60, 0));
        ProgramFixture f;
        f.writeIni(oneCamera(m_dir));
        f.clock.utc = start;
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        QCOMPARE(readFile(copy), jpegBytes(60000, 100));
        const auto at = [&](tq::UtcTime t) {
            f.clock.utc = tq::wholeSecondsOf(t);
            f.clock.nanoseconds = long(tq::nanosecondsOf(t) - f.clock.utc * 1'000'000'000);
        };
        for (int k = 0; k < 10; ++k) {
            const tq::UtcTime sent = tq::utcFromSeconds(start) + std::chrono::nanoseconds(startNs) +
                                     std::chrono::milliseconds(k * everyMs);
            const QByteArray picture = jpegBytes(60000, quint32(k));
            writeFile(cam + "cam.jpg", picture);
            const std::int64_t ns = tq::nanosecondsOf(sent);
            QVERIFY(setLastWrite(cam + "cam.jpg", ns / 1'000'000'000, ns % 1'000'000'000));
            at(sent + std::chrono::milliseconds(500)); // an arrival's update: young yet
            QVERIFY(clickDoItNow(w));
            QVERIFY(readFile(copy) != picture);
            QVERIFY(w.state.lookAgainAt);
            const tq::UtcTime again = *w.state.lookAgainAt;
            QVERIFY2(again < sent + std::chrono::milliseconds(everyMs),
                     qPrintable(QStringLiteral("picture %1 looked at again %2 ms after it was "
                                               "sent, after the next one")
                                    .arg(k)
                                    .arg((again - sent) / std::chrono::milliseconds(1))));
            at(again);
            QVERIFY(clickDoItNow(w));
            QVERIFY2(readFile(copy) == picture, qPrintable(QString::number(k)));
        }
        QCOMPARE(f.messages().lines(), QStringList());
        f.stop();
    }

    // The uploader's own opens while updates run back to back: none refused.
    void uploadersOpensAreNeverRefused() {
        const QByteArray streams = m_dir + "cam/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(streams + "Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(m_dir + "web/Images")));
        writeFile(m_dir + "source.jpg", jpegBytes(60000, 3));
        ProgramFixture f;
        f.writeIni(oneCamera(m_dir));
        f.clock.followsSystem = true;
        TQM57f1& w = f.start();
        Writer writer(
            {QStringLiteral("uploads"), QString::fromUtf8(native(streams)), QStringLiteral("300")});
        int updates = 0;
        QDeadlineTimer deadline(120000);
        while (writer.running() && !deadline.hasExpired()) {
            QVERIFY(clickDoItNow(w));
            ++updates;
        }
        QVERIFY(writer.finished());
        const QByteArray line = writer.nextLine();
        qInfo("%d updates ran; the writer says: %s", updates, line.constData());
        QCOMPARE(line, QByteArray("refused 0"));
        QVERIFY(updates > 1);
        f.stop();
    }

    // An uploader that asks for the picture alone, sending it again and
    // again under one name, while updates run every 0.25 s or after each
    // arrival: none of its opens is refused, the page never shows half a
    // picture, nor none, and ends with the last one. Wine grants no oplock,
    // so this is the picture left unopened while it is sent again.
    void uploaderAskingForThePictureAlone_data() {
        QTest::addColumn<QByteArray>("misc");
        QTest::addColumn<bool>("clicks");
        QTest::newRow("updates every 0.25 s") << QByteArray() << true;
        QTest::newRow("after each arrival")
            << QByteArray("Seconds after a picture arrives=1\r\n") << false;
    }
    void uploaderAskingForThePictureAlone() {
        QFETCH(QByteArray, misc);
        QFETCH(bool, clicks);
        const QByteArray cam = m_dir + "cam/";
        QVERIFY(QDir().mkpath(QString::fromUtf8(cam + "Older")));
        QVERIFY(QDir().mkpath(QString::fromUtf8(m_dir + "web/Images")));
        writeFile(m_dir + "source.jpg", jpegBytes(60000, 3));
        writeFile(cam + "cam.jpg", jpegBytes(60000, 4));
        ProgramFixture f;
        f.writeIni(oneCamera(m_dir, misc));
        f.clock.followsSystem = true;
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray before = readFile(m_dir + "web/Images/TmpImg01.jpg");
        const QByteArray source = readFile(m_dir + "source.jpg");
        QVERIFY(before != source);
        Writer writer({QStringLiteral("rewrites"), QString::fromUtf8(native(m_dir + "source.jpg")),
                       QString::fromUtf8(native(cam + "cam.jpg")), QStringLiteral("200"),
                       QStringLiteral("20")});
        int updates = 0;
        QDeadlineTimer deadline(120000);
        while (writer.running() && !deadline.hasExpired()) {
            if (clicks) {
                QVERIFY(clickDoItNow(w));
                ++updates;
                // Never half a picture, never none.
                const QByteArray shown = readFile(m_dir + "web/Images/TmpImg01.jpg");
                QVERIFY(shown == before || shown == source);
                QVERIFY(w.state.stamps[0] != 0);
            }
            QTest::qWait(250);
        }
        QVERIFY(writer.finished());
        const QByteArray line = writer.nextLine();
        qInfo("%d updates clicked; the writer says: %s", updates, line.constData());
        QCOMPARE(line, QByteArray("refused 0"));
        QVERIFY(waitUntilIdle(w));
        QVERIFY(publishedOnceQuiet(w, m_dir + "web/Images/TmpImg01.jpg", source));
        QCOMPARE(w.state.stamps[0], tq::stampFromFileTime(mtimeOf(cam + "cam.jpg"), 0));
        f.stop();
    }

    // The read-only attribute counts as "not writable", for the page and the
    // settings file alike; the attribute stays.
    void readOnlyAttributeIsRespected_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("page") << QByteArray("index.htm");
        QTest::newRow("settings file") << QByteArray("QM57ini.txt");
    }
    void readOnlyAttributeIsRespected() {
        QFETCH(QByteArray, name);
        const QByteArray path = m_dir + name;
        writeFile(path, "before\r\n");
        QVERIFY(setReadOnly(path, true));
        QVERIFY(!tq::fs::checkWritable(path).ok());
        const tq::Status saved = tq::fs::saveLines(path, {"after"});
        QVERIFY(!saved.ok());
        QCOMPARE(saved.failure().message,
                 QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(path)));
        QCOMPARE(readFile(path), QByteArray("before\r\n"));
        QVERIFY(isReadOnly(path));
        QCOMPARE(entryNamesIn(m_dir), (QSet<QByteArray>{"Older", name}));
        QVERIFY(setReadOnly(path, false));
    }

    // A page held open by a web server: replaced when it shares deleting,
    // written in place when it shares only writing, never lost when it
    // shares neither.
    void pageHeldOpenByAWebServer_data() {
        QTest::addColumn<int>("share");
        QTest::addColumn<bool>("saved");
        QTest::newRow("shares deleting")
            << int(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) << true;
        QTest::newRow("shares writing") << int(FILE_SHARE_READ | FILE_SHARE_WRITE) << true;
        QTest::newRow("shares reading only") << int(FILE_SHARE_READ) << false;
    }
    void pageHeldOpenByAWebServer() {
        QFETCH(int, share);
        QFETCH(bool, saved);
        const QByteArray page = m_dir + "index.htm";
        writeFile(page, "old page, longer than the new one\r\n");
        HeldOpen reader(page, GENERIC_READ, DWORD(share));
        QVERIFY(reader.valid());
        const tq::Status result = tq::fs::saveLines(page, {"new"});
        QCOMPARE(result.ok(), saved);
        QCOMPARE(readFile(page), saved ? QByteArray("new\r\n")
                                       : QByteArray("old page, longer than the new one\r\n"));
        QCOMPARE(entryNamesIn(m_dir), (QSet<QByteArray>{"Older", "index.htm"}));
    }

    // Paths as a Windows user writes them: drive letters, "\", "\\?\" and
    // beyond 260 characters.
    void pathsAsWindowsWritesThem_data() {
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("drive and backslashes") << QByteArray("drive");
        QTest::newRow("\\\\?\\ prefix") << QByteArray("prefixed");
        QTest::newRow("longer than 260") << QByteArray("long");
    }
    void pathsAsWindowsWritesThem() {
        QFETCH(QByteArray, form);
        QByteArray dir = native(m_dir); // "Z:\...\" under wine, "C:\...\" on Windows
        QVERIFY(dir.size() > 2 && dir[1] == ':');
        if (form == "long") {
            const QByteArray part(60, 'x');
            for (int i = 0; i < 5; ++i) {
                dir += part + QByteArray::number(i) + '\\';
                QVERIFY(::CreateDirectoryW(
                    (L"\\\\?\\" + QString::fromUtf8(dir).toStdWString()).c_str(), nullptr));
            }
            QVERIFY(dir.size() > 300);
        } else if (form == "prefixed") {
            dir = "\\\\?\\" + dir;
        }
        const QByteArray page = dir + "index.htm";
        QVERIFY2(tq::fs::saveLines(page, {"one", "two"}).ok(), page.constData());
        QCOMPARE(tq::fs::readWholeFile(page).value(), QByteArray("one\r\ntwo\r\n"));
        QVERIFY(tq::fs::saveLines(page, {"three"}).ok());
        QCOMPARE(tq::fs::readWholeFile(page).value(), QByteArray("three\r\n"));
        QVERIFY(tq::fs::folderExists(dir));
        QVERIFY(tq::fs::fileExists(page));
        QVERIFY(tq::fs::saveLines(dir + "cam.jpg", {"x"}).ok());
        const QByteArray older = (dir.startsWith("\\\\?\\") ? dir : "\\\\?\\" + dir) + "Older";
        QVERIFY(::CreateDirectoryW(QString::fromUtf8(older).toStdWString().c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
        tq::fs::Folder folder(dir);
        QVERIFY(folder.isOpen());
        const auto entries = folder.list("*.jpg");
        QCOMPARE(entries.size(), size_t(1));
        QVERIFY(folder.moveInto(entries[0], "Older\\", tq::utcFromSeconds(m_now + 600)).ok());
        QVERIFY(tq::fs::fileExists(dir + "Older\\cam.jpg"));
        QVERIFY(tq::fs::availableBytes(dir).ok());
    }

    // A picture arriving is told through the system's change notifications;
    // a stream folder made later is watched once it is there.
    void arrivalThroughChangeNotifications() {
        auto made = tq::makeArrivalWatcher("*.jpg");
        QVERIFY(made.ok());
        std::unique_ptr<tq::ArrivalWatcher> watcher = std::move(made).value();
        QSignalSpy arrived(watcher.get(), &tq::ArrivalWatcher::arrived);
        QSignalSpy returned(watcher.get(), &tq::ArrivalWatcher::folderReturned);
        const QByteArray later = m_dir + "later/";
        QVERIFY(watcher->setFolders({m_dir, later}).ok());
        writeFile(m_dir + "note.txt", "not a picture");
        writeFile(m_dir + "Cam.JPG", jpegBytes(5000));
        QVERIFY(arrived.wait(10000) || !arrived.isEmpty());
        QCOMPARE(arrived.first().at(0).toInt(), 0);
        QCOMPARE(arrived.first().at(1).toByteArray(), QByteArray("Cam.JPG"));
        for (const QList<QVariant>& a : arrived)
            QVERIFY(a.at(1).toByteArray() != "note.txt");
        QVERIFY(QDir().mkpath(QString::fromUtf8(later)));
        QVERIFY(returned.wait(10000) || !returned.isEmpty());
        QCOMPARE(returned.first().at(0).toInt(), 1);
        arrived.clear();
        writeFile(later + "b.jpg", jpegBytes(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 10000);
        QCOMPARE(arrived.first().at(0).toInt(), 1);
    }

    // Free space as the system tells it to this user.
    void freeSpace() {
        const auto bytes = tq::fs::availableBytes(m_dir);
        QVERIFY(bytes.ok());
        const QStorageInfo storage(QString::fromUtf8(m_dir));
        QVERIFY(*bytes > 0);
        const double ratio = double(*bytes) / double(storage.bytesAvailable());
        QVERIFY2(ratio > 0.9 && ratio < 1.1, qPrintable(QString::number(ratio)));
        QVERIFY(!tq::fs::availableBytes(m_dir + "no such folder/").ok());
    }
};

QTEST_MAIN(TestWindowsFiles)
#include "test_windows_files.moc"
