// One program at a time on a settings file, whatever name its folder is
// reached by; a lock that goes with its holder.
#include "platform/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Takes a lock on one settings path, then a second on another path, and checks whether the second
// finds the file held. Both holders live in this process, and the table's paths are relative to a
// fresh temporary folder. What counts is the folder reached, not the text of the path.
class TestInstanceLock : public QObject {
    Q_OBJECT
  private slots:
    void secondHolder_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("firstGone");
        QTest::addColumn<bool>("heldElsewhere");
        QTest::newRow("same file") << "a/QM57ini.txt"
                                   << "a/QM57ini.txt" << false << true;
        // a/b/.. leads back to a, which is why the test makes a/b and not just a.
        QTest::newRow("folder by another spelling") << "a/QM57ini.txt"
                                                    << "a/b/../QM57ini.txt" << false << true;
#ifndef Q_OS_WIN
        QTest::newRow("folder through a link") << "a/QM57ini.txt"
                                               << "link/QM57ini.txt" << false << true;
#endif
        QTest::newRow("another folder") << "a/QM57ini.txt"
                                        << "b/QM57ini.txt" << false << false;
        QTest::newRow("first one ended") << "a/QM57ini.txt"
                                         << "a/QM57ini.txt" << true << false;
        // The folder none is never made, and the lock must then answer that nobody holds the file.
        QTest::newRow("folder that is not there runs as before")
            << "a/QM57ini.txt"
            << "none/QM57ini.txt" << false << false;
    }
    void secondHolder() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, firstGone);
        QFETCH(bool, heldElsewhere);
        QTemporaryDir tmp;
        // Only folders are made, so locking must work before the settings file exists.
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("a/b")));
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("b")));
#ifndef Q_OS_WIN
        QVERIFY(
            QFile::link(tmp.filePath(QStringLiteral("a")), tmp.filePath(QStringLiteral("link"))));
#endif
        auto one = std::make_unique<tq::InstanceLock>(tmp.filePath(first).toUtf8());
        QVERIFY(!one->heldElsewhere());
        // Destroying the first holder must free the lock at once, before the second one asks.
        if (firstGone)
            one.reset();
        const tq::InstanceLock two(tmp.filePath(second).toUtf8());
        QCOMPARE(two.heldElsewhere(), heldElsewhere);
    }
};

QTEST_MAIN(TestInstanceLock)
#include "test_instance_lock.moc"
