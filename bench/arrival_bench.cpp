// Publish latency of arrival-driven updates, and the service's idle wake-ups.
// Runs the service in this process on a temporary workspace.
#include "pictures.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"
#include "service/service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStreams = 14;

// Makes the folders and the settings file of a workspace under d, which must end in a slash
// because names are appended to it directly.
void writeWorkspace(const QByteArray& d, int minutes, int seconds) {
    QByteArray ini =
        "[Misc]\r\nHow many images=14\r\nMinutes Per Update=" + QByteArray::number(minutes) +
        "\r\nSeconds after a picture arrives=" + QByteArray::number(seconds) +
        "\r\n[Destinations]\r\nFull drive path and name for output file=" + d +
        "web/index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + d + "s/\r\n";
    // Folders and Path keys count from 1, while the upload loop counts streams from 0.
    for (int i = 1; i <= kStreams; ++i) {
        QDir().mkpath(QString::fromUtf8(d + "s/cam" + QByteArray::number(i) + "/Older"));
        ini += "Path  " + QByteArray::number(i) + "=cam" + QByteArray::number(i) + "/\r\n";
    }
    QDir().mkpath(QString::fromUtf8(d + "web/Images"));
    QFile f(QString::fromUtf8(d + "QM57ini.txt"));
    f.open(QIODevice::WriteOnly);
    f.write(ini);
}

// The bytes of stream i's published picture: i = 0 reads TmpImg01.jpg, i = 9 reads TmpImg10.jpg. A
// file that cannot be opened gives an empty result, which the poller treats as not published yet.
QByteArray scratch(const QByteArray& d, int i) {
    QFile f(QString::fromUtf8(d + "web/Images/TmpImg" + (i < 9 ? "0" : "") +
                              QByteArray::number(i + 1) + ".jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds up the counter over every thread of the process. The key is 24 characters long, so mid(24)
// leaves the number, and startsWith keeps out the line for the nonvoluntary switches.
long voluntarySwitches(pid_t pid) {
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + "/status");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLong();
    }
    return total;
}

int runServiceIn(const QByteArray& d) {
    tq::SystemClock clock;
    tq::Service service(clock, tq::RegionalSettings::system(), d);
    // start() yields a value only when the service is not to run; that value becomes the exit
    // status.
    if (const auto status = service.start())
        return *status;
    return QCoreApplication::exec();
}

// Latencies in seconds, sorted; `q` from 0 to 1.
double quantile(const std::vector<double>& sorted, double q) {
    // With 189 latencies, q = 0.5 gives index 94 and q = 0.99 index 187; q = 1 would give 189 and
    // is held to the last index, 188.
    return sorted.empty() ? 0.0
                          : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

void printLatencies(const char* what, std::vector<double> latencies, int uploads,
                    const char* goal) {
    std::sort(latencies.begin(), latencies.end());
    std::printf("%s: %zu of %d published; p50 %.3f s, p99 %.3f s, max %.3f s%s\n", what,
                latencies.size(), uploads, quantile(latencies, 0.5), quantile(latencies, 0.99),
                latencies.empty() ? 0.0 : latencies.back(), goal);
}

} // namespace

int main(int argc, char** argv) {
    // The idle measurement below starts this same executable again with --serve and a workspace
    // folder.
    if (argc == 3 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication app(argc, argv); // as the service runs: no display
        return runServiceIn(QByteArray(argv[2]));
    }
    // The pictures are drawn with a font: a display, an invisible one will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Publish latency, N = 1: a writer closes pictures in the 14 stream
    // folders, real JPEGs and, every tenth, bytes that are no JPEG (those
    // wait for their 2 quiet seconds); a poller notes when each one's bytes
    // are the scratch copy beside the page.
    constexpr int kUploads = 210;
    // Uploads 9, 19, 29 and so on are no JPEG: 21 of the 210.
    constexpr int kEveryNotJpeg = 10;
    const QSize size = tq::pictures::sizeForBytes(100 * 1024);
    std::vector<QByteArray> bodies;
    for (int n = 0; n < kUploads; ++n)
        bodies.push_back(
            n % kEveryNotJpeg == kEveryNotJpeg - 1
                ? "upload " + QByteArray::number(n) + ", no JPEG"
                : tq::pictures::cameraJpeg(QStringLiteral("upload %1").arg(n), quint32(n), size));
    QTemporaryDir tmp;
    const QByteArray d = tmp.path().toUtf8() + "/";
    writeWorkspace(d, 0, 1);
    tq::SystemClock clock;
    tq::Service service(clock, tq::RegionalSettings::system(), d);
    if (service.start())
        return 1;
    std::vector<double> jpegs, others;
    // The writer needs a thread of its own because it blocks while it polls, and the service works
    // in the event loop of this one. The two latency vectors are filled only by the writer and
    // read only after wait() has returned.
    QThread* writer = QThread::create([&] {
        QThread::msleep(1500);
        for (int n = 0; n < kUploads; ++n) {
            const int i = n % kStreams;
            const QByteArray& body = bodies[size_t(n)];
            const QByteArray path =
                d + "s/cam" + QByteArray::number(i + 1) + "/p" + QByteArray::number(n) + ".jpg";
            // The file is opened under its final name, so the service can notice it before it is
            // complete; the latency counts from the close.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != body.size())
                std::perror("write");
            ::close(fd);
            const auto closed = Clock::now();
            // Each upload waits to be seen before the next one lands.
            bool published = true;
            // The whole content is compared, so a partly written copy or the stream's previous
            // picture does not count. Polling every 2 ms adds at most about that much to a
            // latency.
            while (scratch(d, i) != body) {
                if (Clock::now() - closed > std::chrono::seconds(30)) {
                    std::fprintf(stderr, "upload %d never published\n", n);
                    published = false;
                    break;
                }
                QThread::usleep(2000);
            }
            // FF D8 opens every JPEG, which tells the two kinds of upload apart.
            if (published)
                (body.startsWith("\xff\xd8") ? jpegs : others)
                    .push_back(std::chrono::duration<double>(Clock::now() - closed).count());
            // The gaps run from 0 to 222 ms.
            QThread::msleep(37 * (n % 7)); // uneven gaps, as cameras give
        }
        // The quit is queued to the application's own thread, whose event loop it has to end.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    writer->start();
    app.exec();
    writer->wait();
    delete writer;
    const int notJpegs = kUploads / kEveryNotJpeg;
    std::printf("publish latency, N=1, %d uploads on %d streams, no timer:\n", kUploads, kStreams);
    printLatencies("  JPEGs (about 100 KB)", jpegs, kUploads - notJpegs, " (goal p99 <= 1.5 s)");
    printLatencies("  no JPEG", others, notJpegs, " (after 2 quiet seconds)");
    // An upload that timed out is in neither vector, so a single one turns this into "no".
    std::printf("  every upload published: %s\n",
                int(jpegs.size() + others.size()) == kUploads ? "yes" : "no");
    std::printf("timer mode (Minutes Per Update = M): up to M min, about M/2 min on average "
                "(15 min timer: p50 7.5 min, p99 14.85 min)\n");
    // The idle part sleeps for 65 seconds; the figures so far are shown before it.
    std::fflush(stdout);

    // Idle wake-ups: the service with the timer at 0, N = 1 and no uploads.
    QTemporaryDir idleTmp;
    const QByteArray idle = idleTmp.path().toUtf8() + "/";
    writeWorkspace(idle, 0, 1);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A separate process keeps this one's threads, and the first service still living here, out of
    // the count.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--serve"), QString::fromUtf8(idle)});
    child.waitForStarted();
    QThread::sleep(5); // past start-up and the first update
    const pid_t pid = pid_t(child.processId());
    const long before = voluntarySwitches(pid);
    constexpr int kSeconds = 60;
    QThread::sleep(kSeconds);
    const long after = voluntarySwitches(pid);
    child.terminate();
    child.waitForFinished(10000);
    // One switch in 60 s scales to 1 * 300 / 60 = 5, so the goal allows about one wake-up a
    // minute.
    std::printf("idle wake-ups (voluntary context switches, all threads): %ld over %d s, "
                "scaled to 5 min: %ld (goal <= 5)\n",
                after - before, kSeconds, (after - before) * 300 / kSeconds);
    return 0;
}
