// Pages handed from the service to its publishing process: the message's
// rules against a sender that reads uploaders' files, the socket's against
// a sender that is another user, sends too much or trickles, and the
// hand-over over a real local socket, newest first, told once when it stops
// and once when it works again.
#include "platform/message_socket.h"
#include "publish/set_handoff.h"
#include "publish/set_message.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// A publishing process's listener on its own thread, keeping what it took
// and why it could not read what it did not.
struct Receiver {
    explicit Receiver(const QByteArray& path, const QByteArray& sender = {},
                      const tq::ipc::Patience& patience = {},
                      qsizetype longest = tq::kLongestSetMessage) {
        auto opened = tq::ipc::MessageListener::open(path, sender, patience);
        if (!opened) {
            failure = opened.failure().report();
            return;
        }
        listener = std::move(opened).value();
        thread = std::thread([this, longest] {
            while (listener
                       ->serveNext(longest,
                                   [this](tq::Result<QByteArray> m) {
                                       const std::lock_guard lock(mutex);
                                       if (!m) {
                                           unread << m.failure().reason;
                                           return QByteArray("unread");
                                       }
                                       tq::Result<tq::PublishSet> set = tq::decodeSet(*m);
                                       if (!set)
                                           return set.failure().reason.toUtf8();
                                       sets.push_back(std::move(set).value());
                                       return refuse.isEmpty() ? QByteArray("ok") : refuse;
                                   })
                       .ok()) {
            }
        });
    }
    ~Receiver() {
        if (listener)
            listener->close();
        if (thread.joinable())
            thread.join();
    }
    std::vector<tq::PublishSet> taken() {
        const std::lock_guard lock(mutex);
        return sets;
    }
    QStringList unreadWhy() {
        const std::lock_guard lock(mutex);
        return unread;
    }
    QString failure; // why it does not listen
    std::unique_ptr<tq::ipc::MessageListener> listener;
    std::thread thread;
    std::mutex mutex;
    std::vector<tq::PublishSet> sets;
    QStringList unread;
    QByteArray refuse; // answered instead of "ok"
};

QByteArray answerOf(const tq::Result<QByteArray>& sent) {
    return sent ? *sent : "(not sent: " + sent.failure().reason.toUtf8() + ')';
}

// A sender of its own pace: `message` in pieces of `piece` bytes, `pause`
// after each, until it is all sent or the receiver hung up; then the
// receiver's answer, "" when it closed without one.
QByteArray sendSlowly(const QByteArray& path, const QByteArray& message, qsizetype piece,
                      std::chrono::milliseconds pause) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "(no connection)";
    }
    for (qsizetype at = 0; at < message.size(); at += piece) {
        const qsizetype n = std::min(piece, message.size() - at);
        if (::send(fd, message.constData() + at, size_t(n), MSG_NOSIGNAL) != ssize_t(n))
            break;
        // Until the receiver answers or hangs up.
        pollfd p{fd, POLLIN, 0};
        if (at + n < message.size() && ::poll(&p, 1, int(pause.count())) != 0)
            break;
    }
    ::shutdown(fd, SHUT_WR);
    QByteArray answer;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, n);
    ::close(fd);
    return answer.trimmed();
}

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

    // The socket hears only the user it is told to, a message within its
    // size, from a sender that neither stops half-way nor trickles: what
    // else comes is not taken, and the socket serves the next sender.
    void socketRefuses_data() {
        QTest::addColumn<QByteArray>("sender"); // the user heard, "" for this one
        QTest::addColumn<qsizetype>("longest");
        QTest::addColumn<int>("piece"); // sent at a time, 0: all at once
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("why"); // "" where the sender is not heard at all
        QTest::newRow("a sender of another user")
            << QByteArray("nobody") << tq::kLongestSetMessage << 0 << 0 << QString();
        QTest::newRow("a message longer than allowed")
            << QByteArray() << qsizetype(1000) << 0 << 0
            << QStringLiteral("the message is longer than 1000 bytes");
        // 10 bytes every 20 ms: never still for the stall time, far past the
        // time a whole message is given.
        QTest::newRow("a sender that trickles")
            << QByteArray() << tq::kLongestSetMessage << 10 << 20
            << QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
        QTest::newRow("a sender that stops half-way")
            << QByteArray() << tq::kLongestSetMessage << 2000 << 5000
            << QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
    }
    void socketRefuses() {
        QFETCH(QByteArray, sender);
        QFETCH(qsizetype, longest);
        QFETCH(int, piece);
        QFETCH(int, pauseMs);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/publish.sock";
        Receiver receiver(path, sender, {300ms, 600ms}, longest);
        QVERIFY2(receiver.listener, qPrintable(receiver.failure));
        const QByteArray sent = tq::encodeSet(
            setOf({{"Images/TmpImg01.jpg", QByteArray(4000, 'p')}, {"index.htm", "page"}}));
        // Once it returns, the receiver is done with it.
        const QByteArray answer =
            piece == 0 ? answerOf(tq::ipc::sendMessage(path, sent, 10s))
                       : sendSlowly(path, sent, piece, std::chrono::milliseconds(pauseMs));
        QVERIFY2(answer != "ok", answer.constData());
        QCOMPARE(receiver.unreadWhy(), why.isEmpty() ? QStringList() : QStringList{why});
        QCOMPARE(receiver.taken().size(), size_t(0));
        if (!sender.isEmpty())
            return; // this user is never heard
        // The next sender, as it should be, is.
        const QByteArray small = tq::encodeSet(setOf({{"index.htm", "page"}}));
        QCOMPARE(answerOf(tq::ipc::sendMessage(path, small, 10s)), QByteArray("ok"));
        QCOMPARE(receiver.taken().size(), size_t(1));
    }

    // A socket file left where an ended run listened is no reason not to
    // listen there again.
    void socketFileOfAnEndedRun() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/publish.sock";
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            QCOMPARE(::listen(fd, 1), 0);
            ::close(fd); // as a process ends: the file stays
        }
        QVERIFY(QFileInfo::exists(QString::fromUtf8(path)));
        Receiver receiver(path);
        QVERIFY2(receiver.listener, qPrintable(receiver.failure));
        QCOMPARE(answerOf(tq::ipc::sendMessage(path, tq::encodeSet(setOf({{"index.htm", "page"}})),
                                               10s)),
                 QByteArray("ok"));
        QCOMPARE(receiver.taken().size(), size_t(1));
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
