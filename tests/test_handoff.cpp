// Pages handed from the service to its publishing process: the message's
// rules against a sender that reads uploaders' files, and the hand-over over
// a real local socket, newest first, told once when it stops and once when
// it works again.
#include "platform/message_socket.h"
#include "publish/set_handoff.h"
#include "publish/set_message.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The entries keep the order given, which setsGoWhole and the front() and back() checks below
// count on.
tq::PublishSet setOf(std::initializer_list<std::pair<const char*, QByteArray>> files) {
    tq::PublishSet set;
    for (const auto& [name, bytes] : files)
        set.files.push_back(tq::publishFile(QString::fromUtf8(name), bytes));
    return set;
}

// The length is passed because the bytes contain zeros: 3 becomes 00 00 00 03, which a
// zero-terminated reading would cut to nothing.
QByteArray number(quint32 n) {
    char b[4];
    qToBigEndian(n, b);
    return QByteArray(b, 4);
}

// A message by hand: "TQSET1\n", the count, then each name and its bytes.
QByteArray message(quint32 count, std::initializer_list<std::pair<QByteArray, QByteArray>> files) {
    QByteArray m = "TQSET1\n" + number(count);
    for (const auto& [name, bytes] : files)
        m += number(quint32(name.size())) + name + number(quint32(bytes.size())) + bytes;
    return m;
}

// A publishing process's listener on its own thread, keeping what it took.
struct Receiver {
    // If the socket cannot be opened, the listener stays null and no thread starts, so a test has
    // to check the listener before it waits for sets.
    explicit Receiver(const QByteArray& path) {
        auto opened = tq::ipc::MessageListener::open(path);
        if (!opened)
            return;
        listener = std::move(opened).value();
        thread = std::thread([this] {
            // Each turn serves one message and sends back what the inner function returns: "ok",
            // the decoder's reason or the set refusal. The loop ends with the first serveNext that
            // does not succeed.
            while (listener
                       ->serveNext(tq::kLongestSetMessage,
                                   [this](tq::Result<QByteArray> m) {
                                       const std::lock_guard lock(mutex);
                                       if (!m)
                                           return QByteArray("unread");
                                       tq::Result<tq::PublishSet> set = tq::decodeSet(*m);
                                       if (!set)
                                           return set.failure().reason.toUtf8();
                                       // A set is kept even when the answer is a refusal, so
                                       // taken() also shows the sets that were turned down.
                                       sets.push_back(std::move(set).value());
                                       return refuse.isEmpty() ? QByteArray("ok") : refuse;
                                   })
                       .ok()) {
            }
        });
    }
    // The join returns only when the serving loop has ended, so the listener is closed first.
    // Joining also keeps the members alive for as long as the thread uses them.
    ~Receiver() {
        if (listener)
            listener->close();
        if (thread.joinable())
            thread.join();
    }
    // Returns a copy made under the lock, since the serving thread may append to the vector while
    // a test looks at it.
    std::vector<tq::PublishSet> taken() {
        const std::lock_guard lock(mutex);
        return sets;
    }
    std::unique_ptr<tq::ipc::MessageListener> listener;
    std::thread thread;
    // Guards sets and refuse, which the serving thread and the test both touch.
    std::mutex mutex;
    std::vector<tq::PublishSet> sets;
    QByteArray refuse; // answered instead of "ok"
};

} // namespace

class TestHandoff : public QObject {
    Q_OBJECT
  private slots:
    void setsGoWhole() {
        // 307200 bytes of 0xff are no valid text, so they come back equal only if contents travel
        // as raw bytes. The empty file after it must not shift the one that follows.
        const QByteArray picture(300 * 1024, '\xff');
        const tq::PublishSet set = setOf({{"Images/TmpImg01.jpg", picture},
                                          {"Images/TmpImg02.jpg", QByteArray()},
                                          {"index.htm", "<html>été</html>"}});
        const tq::Result<tq::PublishSet> back = tq::decodeSet(tq::encodeSet(set));
        QVERIFY(back.ok());
        // A failed QCOMPARE leaves the test function, so the loop below cannot index past a
        // shorter result.
        QCOMPARE(back->files.size(), set.files.size());
        for (size_t i = 0; i < set.files.size(); ++i) {
            QCOMPARE(back->files[i].name, set.files[i].name);
            QCOMPARE(back->files[i].bytes, set.files[i].bytes);
            QCOMPARE(back->files[i].digest, set.files[i].digest);
        }
    }

    // What a sender that has been taken over might send: refused whole.
    void hostileMessagesRefused_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("why");
        const QByteArray ok = message(1, {{"index.htm", "page"}});
        QTest::newRow("another kind of message")
            << QByteArray("GET / HTTP/1.0\r\n\r\n") << QStringLiteral("does not start");
        QTest::newRow("no files") << message(0, {}) << QStringLiteral("number of files");
        QTest::newRow("a count past the files")
            << message(3, {{"index.htm", "page"}}) << QStringLiteral("cut short");
        // The same single file as in the row above, but the reason differs: the count itself is
        // refused, before the lack of files is noticed.
        QTest::newRow("a count beyond bounds")
            << message(100000, {{"index.htm", "page"}}) << QStringLiteral("number of files");
        // One byte less makes the last size claim four bytes where three are left.
        QTest::newRow("a size past the end")
            << ok.left(ok.size() - 1) << QStringLiteral("cut short");
        QTest::newRow("bytes after the end") << ok + 'x' << QStringLiteral("after its end");
        QTest::newRow("a name too long")
            << message(1, {{QByteArray(5000, 'a'), "x"}}) << QStringLiteral("too long");
        for (const char* name : {"../index.htm", "/etc/passwd", "Images/../../x", "a\\b",
                                 "C:index.htm", "Images//x.jpg", "./index.htm", ""})
            QTest::addRow("the name \"%s\"", name)
                << message(1, {{name, "x"}}) << QStringLiteral("does not stay below");
        // In a protocol of text lines, a line break inside a name would end one command and begin
        // another.
        QTest::newRow("a name with a command after it")
            << message(1, {{"index.htm\r\nDELE /etc", "x"}})
            << QStringLiteral("does not stay below");
        // The length 11 covers "index.htm", the zero and the x. Without it the array would stop at
        // the zero and hold an acceptable name.
        QTest::newRow("a name cut by a zero") << message(1, {{QByteArray("index.htm\0x", 11), "x"}})
                                              << QStringLiteral("does not stay below");
        QTest::newRow("a home folder") << message(1, {{"~/.ssh/authorized_keys", "x"}})
                                       << QStringLiteral("does not stay below");
        // The literal is split because a hex escape takes in every hex digit after it, and the e
        // of "ex.htm" is one.
        QTest::newRow("a name that is no UTF-8") << message(1, {{"ind\xff"
                                                                 "ex.htm",
                                                                 "x"}})
                                                 << QStringLiteral("does not stay below");
    }
    void hostileMessagesRefused() {
        QFETCH(QByteArray, message);
        QFETCH(QString, why);
        const tq::Result<tq::PublishSet> set = tq::decodeSet(message);
        QVERIFY(!set.ok());
        QVERIFY2(set.failure().reason.contains(why), qPrintable(set.failure().reason));
    }

    // Over a real socket: each set arrives whole; a process that is not
    // there, or refuses, is told once, and so is the recovery.
    void handedOverAndToldOnce() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/publish.sock";
        // Declared before the hand-over, so it is destroyed after it and can still take lines
        // while the hand-over shuts down.
        tqtest::ToldLines told;
        tq::SetHandoff handoff(QStringLiteral("sftp://cam@example.org/www/"), path, told.tell(),
                               [](int) { return 20ms; });
        // Nothing listens on the path yet, so this set cannot be delivered and brings the first
        // line.
        handoff.offer(setOf({{"index.htm", "page 1"}}));
        QTRY_COMPARE_WITH_TIMEOUT(told.get().size(), 1, 30000);
        QVERIFY2(told.get().first().startsWith(
                     QStringLiteral("Publishing to sftp://cam@example.org/www/ stopped working: "
                                    "the publishing process does not answer on \"%1\"")
                         .arg(QString::fromUtf8(path))),
                 qPrintable(told.get().first()));

        {
            Receiver receiver(path);
            QVERIFY(receiver.listener);
            // The set that failed goes again, unless a newer one came.
            handoff.offer(setOf({{"index.htm", "page 2"}}));
            QTRY_VERIFY_WITH_TIMEOUT(!receiver.taken().empty(), 30000);
            // The set can show up in taken() before the recovery has been told. Waiting for idle
            // settles that before the lines are counted.
            QVERIFY(handoff.waitUntilIdle(30s));
            QCOMPARE(receiver.taken().back().files.back().bytes, QByteArray("page 2"));
            QCOMPARE(told.get().size(), 2);
            QCOMPARE(told.get().last(),
                     QStringLiteral("Publishing to sftp://cam@example.org/www/ works again"));

            const QByteArray picture(2 * 1024 * 1024, 'p');
            handoff.offer(setOf({{"Images/TmpImg01.jpg", picture}, {"index.htm", "page 3"}}));
            // The earlier sets hold one file each, so a last set of two files can only be this
            // one.
            QTRY_COMPARE_WITH_TIMEOUT(receiver.taken().back().files.size(), size_t(2), 30000);
            QCOMPARE(receiver.taken().back().files.front().bytes, picture);

            {
                // The serving thread reads this text while it answers, so it is changed under the
                // same lock.
                const std::lock_guard lock(receiver.mutex);
                receiver.refuse = "no room";
            }
            handoff.offer(setOf({{"index.htm", "page 4"}}));
            QTRY_COMPARE_WITH_TIMEOUT(told.get().size(), 3, 30000);
            QCOMPARE(told.get().last(),
                     QStringLiteral("Publishing to sftp://cam@example.org/www/ stopped working: "
                                    "the publishing process refused the page: no room"));
        }
        // The receiver is gone by now as well, and the count still stands at three: stopped, works
        // again, stopped.
        QCOMPARE(told.get().size(), 3); // retried, never told again
    }
};

QTEST_MAIN(TestHandoff)
#include "test_handoff.moc"
