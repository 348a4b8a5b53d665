// A file of secrets is read only when it is the user's alone: the mode and
// the owner of the very file opened decide, and the refusal says how to
// make it so. A file of trust (authorities, host keys) others may read, but
// only the user change. Either is a regular file of a bounded size, and
// nothing else there is waited on or read whole.
#include "platform/file_system.h"
#include "test_support_posix.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMost = 64 * 1024;

// A file of secrets, 0600 unless told otherwise.
QByteArray writeSecrets(const QTemporaryDir& dir, mode_t mode = 0600) {
    const QByteArray path = QFile::encodeName(dir.filePath("creds"));
    QFile f(QString::fromUtf8(path));
    if (f.open(QIODevice::WriteOnly))
        f.write("password=pw\n");
    f.close();
    return ::chmod(path.constData(), mode) == 0 ? path : QByteArray();
}

} // namespace

class TestPrivateFile : public QObject {
    Q_OBJECT
  private slots:
    void modes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("why"); // "" where it is read
        QTest::newRow("0600") << 0600 << QString();
        QTest::newRow("0400") << 0400 << QString();
        QTest::newRow("group may read") << 0640 << QStringLiteral("mode 0640");
        QTest::newRow("others may read") << 0604 << QStringLiteral("mode 0604");
        QTest::newRow("group may write") << 0620 << QStringLiteral("mode 0620");
    }
    void modes() {
        QFETCH(int, mode);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QByteArray path = writeSecrets(dir, mode_t(mode));
        QVERIFY(!path.isEmpty());
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(path, kMost);
        QCOMPARE(read.ok(), why.isEmpty());
        if (read) {
            QCOMPARE(*read, QByteArray("password=pw\n"));
            return;
        }
        QVERIFY2(read.failure().reason.contains(why), qPrintable(read.failure().reason));
        QVERIFY(read.failure().reason.contains(QLatin1String("chmod 600 ") + path));
    }

    // What others may read is trusted only when only the user may change it.
    void ownFileModes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("why"); // "" where it is read
        QTest::newRow("0644") << 0644 << QString();
        QTest::newRow("0600") << 0600 << QString();
        QTest::newRow("group may change") << 0664 << QStringLiteral("mode 0664");
        QTest::newRow("others may change") << 0646 << QStringLiteral("mode 0646");
    }
    void ownFileModes() {
        QFETCH(int, mode);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QByteArray path = writeSecrets(dir, mode_t(mode));
        QVERIFY(!path.isEmpty());
        const tq::Result<QByteArray> read = tq::fs::readOwnFile(path, kMost);
        QCOMPARE(read.ok(), why.isEmpty());
        if (read)
            return;
        QVERIFY2(read.failure().reason.contains(why), qPrintable(read.failure().reason));
        QVERIFY(read.failure().reason.contains(QLatin1String("chmod go-w ") + path));
    }

    // A FIFO's open would wait for a writer, for ever and through a stop; a
    // file grown to a gigabyte would be read whole into memory. Both are
    // refused at once, for either kind of file.
    void onlyASmallRegularFile_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("why");
        for (const bool own : {false, true}) {
            const char* rule = own ? "a file of trust" : "a file of secrets";
            QTest::addRow("%s: a FIFO", rule)
                << QByteArray("fifo") << own << QStringLiteral("it is not a regular file");
            QTest::addRow("%s: a folder", rule)
                << QByteArray("folder") << own << QStringLiteral("it is not a regular file");
            QTest::addRow("%s: 1 GB", rule)
                << QByteArray("large") << own
                << QStringLiteral("it is larger than 64 KB, more than such a file holds");
            QTest::addRow("%s: just small enough", rule) << QByteArray("bound") << own << QString();
        }
    }
    void onlyASmallRegularFile() {
        QFETCH(QByteArray, kind);
        QFETCH(bool, own);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("file"));
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "folder") {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
        } else {
            // Sparse: a gigabyte that takes no room on the disk.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, kind == "large" ? off_t(1) << 30 : off_t(kMost)), 0);
            ::close(fd);
        }
        auto read = std::async(std::launch::async, [&] {
            return own ? tq::fs::readOwnFile(path, kMost) : tq::fs::readPrivateFile(path, kMost);
        });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A writer's open ends the reader's wait, so that the test ends.
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            read.wait();
            ::close(writer);
            QFAIL("the read waited on the FIFO");
        }
        const tq::Result<QByteArray> got = read.get();
        QCOMPARE(got.ok(), why.isEmpty());
        if (got)
            QCOMPARE(got->size(), kMost);
        else
            QCOMPARE(got.failure().reason, why);
    }

    // Another user's file, however private, holds no secrets of the user's.
    void anotherUsersFile() {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QTemporaryDir dir;
        const QByteArray path = writeSecrets(dir);
        QVERIFY(!path.isEmpty());
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(path, kMost);
        QVERIFY(!read.ok());
        QVERIFY2(read.failure().reason.contains(QLatin1String("another user")),
                 qPrintable(read.failure().reason));
    }

    // A link to the user's private file made by another user is not followed.
    void linkByAnotherUser() {
        if (::geteuid() != 0)
            QSKIP("needs root to make a link as another user");
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QByteArray target = writeSecrets(dir);
        QVERIFY(!target.isEmpty());
        const QByteArray link = QFile::encodeName(dir.filePath("link"));
        QCOMPARE(
            tqtest::runAsNobody([&] { return ::symlink(target.constData(), link.constData()); }),
            0);
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(link, kMost);
        QVERIFY(!read.ok());
        QCOMPARE(read.failure().why, tq::Why::ForeignLink);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFile)
#include "test_private_file.moc"
