// A file of secrets is read only when it is the user's alone: the mode and
// the owner of the very file opened decide, and the refusal says how to
// make it so.
#include "platform/file_system.h"
#include "test_support_posix.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(path);
        QCOMPARE(read.ok(), why.isEmpty());
        if (read) {
            QCOMPARE(*read, QByteArray("password=pw\n"));
            return;
        }
        QVERIFY2(read.failure().reason.contains(why), qPrintable(read.failure().reason));
        QVERIFY(read.failure().reason.contains(QLatin1String("chmod 600 ") + path));
    }

    // Another user's file, however private, holds no secrets of the user's.
    void anotherUsersFile() {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QTemporaryDir dir;
        const QByteArray path = writeSecrets(dir);
        QVERIFY(!path.isEmpty());
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(path);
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
        const tq::Result<QByteArray> read = tq::fs::readPrivateFile(link);
        QVERIFY(!read.ok());
        QCOMPARE(read.failure().why, tq::Why::ForeignLink);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFile)
#include "test_private_file.moc"
