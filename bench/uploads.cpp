/*
 * Runs real uploaders against the update loop and counts what goes wrong: FTP uploads refused,
 * in-place rsync runs failed, and scratch copies that are not whole pictures. Each measurement
 * prepares three stream folders owned by the uploading user, and returns its default figures of -1
 * without root or the tools it needs. For the first two, Background runs the loop on a second
 * thread while the uploads are started here. For the third, the loop runs on the calling thread
 * and its stop callback does the checking.
 */
#include "uploads.h"
#include "dataset.h"
#include "pictures.h"

#include "platform/jpeg_structure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

bool have(const char* tool) {
    // Daemons such as vsftpd often sit in the sbin folders, which PATH may not list.
    return !QStandardPaths::findExecutable(tool).isEmpty() ||
           !QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty();
}

// A port free now, with room for the passive ports above it.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    const int port = ntohs(a.sin_port);
    // The passive range reaches 200 ports above this one and must stay below 65536. A port of
    // 65100 becomes 40000 + 5100 = 45100.
    return port > 65000 ? 40000 + port % 20000 : port;
}

// The stream folders and their Older go to the uploader, who has to create and replace files
// there; the web folder stays with the caller.
void makeStreams(const QByteArray& root, const QByteArray& web, uid_t uid, gid_t gid) {
    const Workspace w{root, web};
    for (int i = 0; i < 3; ++i) {
        QDir().mkpath(QString::fromUtf8(w.stream(i) + "Older"));
        (void)!::chown(w.stream(i).constData(), uid, gid);
        (void)!::chown((w.stream(i) + "Older").constData(), uid, gid);
    }
    QDir().mkpath(QString::fromUtf8(web + "Images"));
}

// Runs `loop` on a thread of its own until the object goes.
class Background {
  public:
    Background(const UpdateLoop& loop, const QByteArray& root, const QByteArray& web)
        : m_thread([this, loop, root, web] { loop(root, web, [this] { return m_stop.load(); }); }) {
    }
    // Blocks until the loop has returned, so the loop must keep asking its stop function.
    ~Background() {
        m_stop = true;
        m_thread.join();
    }

  private:
    // Declared before the thread, so that it is initialized before the thread can read it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

Refusals refusedUploads(const QByteArray& dir, int uploads, const UpdateLoop& loop) {
    const passwd* ftp = ::getpwnam("ftp");
    // Anonymous logins run as the user ftp, so that account must exist as well.
    if (::geteuid() != 0 || !ftp || !have("vsftpd") || !have("curl"))
        return {};
    const QByteArray root = dir + "ftp/", web = dir + "web/";
    makeStreams(root, web, ftp->pw_uid, ftp->pw_gid);
    ::chmod(dir.constData(), 0755);
    const int port = freePort();
    QDir().mkpath(QString::fromUtf8(dir + "empty"));
    QFile conf(QString::fromUtf8(dir + "vsftpd.conf"));
    conf.open(QIODevice::WriteOnly);
    // Anonymous clients need anon_other_write_enable to overwrite a file that exists, as every
    // upload of snap.jpg after the first may do. The umask of 022 leaves uploads readable to other
    // users.
    conf.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
               "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
               "anon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\n"
               "pasv_enable=YES\npasv_address=127.0.0.1\nconnect_from_port_20=NO\n"
               "seccomp_sandbox=NO\nxferlog_enable=NO\ndirmessage_enable=NO\n"
               "max_per_ip=0\nmax_clients=0\n");
    conf.write("listen_port=" + QByteArray::number(port) + "\nanon_root=" + root +
               "\nsecure_chroot_dir=" + dir +
               "empty\npasv_min_port=" + QByteArray::number(port + 1) +
               "\npasv_max_port=" + QByteArray::number(port + 200) + "\n");
    conf.close();
    QProcess server;
    server.start(QStringLiteral("vsftpd"), {QString::fromUtf8(dir + "vsftpd.conf")});
    server.waitForStarted();
    // waitForStarted only tells that the process exists; this gives it time to open its port.
    QThread::msleep(300);
    const QSize size = tq::pictures::sizeForBytes(60 * 1024);
    QByteArrayList files;
    for (int i = 0; i < 6; ++i) {
        files << dir + "up" + QByteArray::number(i) + ".jpg";
        QFile f(QString::fromUtf8(files.back()));
        f.open(QIODevice::WriteOnly);
        f.write(tq::pictures::cameraJpeg({}, quint32(i), size));
    }
    Refusals r{0, 0};
    {
        const Background updates(loop, root, web);
        // Uploads go in rounds of three, so the total rounds up: asking for 10 makes 12.
        for (int round = 0; r.uploads < uploads; ++round) {
            std::vector<std::unique_ptr<QProcess>> curls;
            for (int cam = 1; cam <= 3; ++cam) {
                // Stream 1 is a camera that always sends "snap.jpg".
                const QByteArray name =
                    cam == 1 ? QByteArray("snap.jpg") : "p" + QByteArray::number(round) + ".jpg";
                // Held by pointer because a QProcess can be neither copied nor moved.
                curls.push_back(std::make_unique<QProcess>());
                // The rate limit stretches a picture of about 60 KB to some 0.03 s, so that
                // updates can fall within a transfer. The file changes with the round, so snap.jpg
                // gets other content each time. The URL leaves out the root, which is the server's
                // top folder.
                curls.back()->start(
                    QStringLiteral("curl"),
                    {"-sS", "--max-time", "30", "--limit-rate", "2000000", "-T",
                     QString::fromUtf8(files[(round + cam) % files.size()]),
                     QStringLiteral("ftp://127.0.0.1:%1/").arg(port) +
                         QString::fromUtf8(Workspace{root, web}.stream(cam - 1).mid(root.size()) +
                                           name)});
            }
            for (auto& c : curls) {
                // Longer than curl's own limit of 30 s, so curl gives up first and reports it in
                // its exit code.
                c->waitForFinished(60000);
                ++r.uploads;
                if (c->exitStatus() != QProcess::NormalExit || c->exitCode() != 0)
                    ++r.refused;
            }
        }
    }
    // The updates have already stopped here, as the block above ended with the uploads.
    server.kill();
    server.waitForFinished();
    return r;
}

Refusals failedRsyncInPlace(const QByteArray& dir, int uploads, const UpdateLoop& loop) {
    if (::geteuid() != 0 || !have("rsync") || !have("setpriv"))
        return {};
    const QByteArray root = dir + "rsync/", web = dir + "web/", src = dir + "src/";
    // These ids must belong to the nobody and nogroup that setpriv switches to below, or rsync
    // could not write here.
    makeStreams(root, web, 65534, 65534);
    QDir().mkpath(QString::fromUtf8(src));
    for (const QByteArray& d : {dir, root, src})
        ::chmod(d.constData(), 0755);
    const Workspace w{root, web};
    const QSize size = tq::pictures::sizeForBytes(60 * 1024);
    // Writes as root with mode 0644, so the other user can read the file but not change it. The
    // time is set last, since writing would renew it.
    const auto write = [](const QByteArray& path, const QByteArray& bytes, std::int64_t mtime) {
        QFile f(QString::fromUtf8(path));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        ::chmod(path.constData(), 0644);
        // The access time is left as it is; only the modification time matters here.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    };
    // A newer picture keeps live.jpg, whose time rsync -t keeps an hour
    // old, among those a sweep moves.
    const std::int64_t now = std::time(nullptr);
    write(w.stream(0) + "newer.jpg", tq::pictures::cameraJpeg({}, 99, size), now);
    Refusals r{0, 0};
    {
        const Background updates(loop, root, web);
        for (int i = 0; i < uploads; ++i) {
            // New content under the same old time every run. Without -I, rsync would skip a file
            // whose size and time both match.
            write(src + "live.jpg", tq::pictures::cameraJpeg({}, quint32(i), size), now - 3600);
            QProcess rsync;
            rsync.start(QStringLiteral("setpriv"),
                        {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "rsync", "-t", "-I",
                         "--inplace", QString::fromUtf8(src + "live.jpg"),
                         QString::fromUtf8(w.stream(0) + "live.jpg")});
            rsync.waitForFinished(60000);
            ++r.uploads;
            // A crash, a timeout and an rsync error all count alike.
            if (rsync.exitStatus() != QProcess::NormalExit || rsync.exitCode() != 0)
                ++r.refused;
        }
    }
    return r;
}

HalfWritten halfWrittenPublished(const QByteArray& dir, int seconds, const UpdateLoop& loop,
                                 int* updates) {
    if (::geteuid() != 0 || !have("setpriv"))
        return {};
    const QByteArray root = dir + "cams/", web = dir + "web/";
    makeStreams(root, web, 65534, 65534);
    ::chmod(dir.constData(), 0755);
    ::chmod(root.constData(), 0755);
    HalfWritten h{0, 0};
    QProcess cameras;
    cameras.start(QStringLiteral("setpriv"),
                  {"--reuid=nobody", "--regid=nogroup", "--clear-groups", TQ_CAMSIM_PATH, "--every",
                   "0.3", "--chunks", "8", "--chunk-ms", "150", "--noise",
                   QString::fromUtf8(Workspace{root, web}.stream(0) + "=one"),
                   QString::fromUtf8(Workspace{root, web}.stream(1) + "=two"),
                   QString::fromUtf8(Workspace{root, web}.stream(2) + "=three")});
    cameras.waitForStarted();
    QThread::msleep(1000);
    int n = 0;
    // The callback does the checks, the pause and the count, and its result ends the loop.
    loop(root, web, [&] {
        // After every update: each scratch copy must be a whole picture.
        for (int i = 1; i <= 3; ++i) {
            QFile f(QString::fromUtf8(web + "Images/TmpImg0" + QByteArray::number(i) + ".jpg"));
            // A scratch copy that does not exist yet is no sample, so it counts neither way.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray b = f.readAll();
            ++h.samples;
            const auto shape =
                tq::jpegShape(b.size(), [&](std::int64_t at, unsigned char* out, int count) {
                    // A read past the end is refused whole: from 100 bytes, 8 at offset 96 fail.
                    if (at < 0 || at + count > b.size())
                        return false;
                    std::memcpy(out, b.constData() + at, size_t(count));
                    return true;
                });
            if (shape != tq::JpegShape::Whole)
                ++h.broken;
        }
        ++n;
        QThread::msleep(250); // "Do It NOW" every 0.25 s
        // Four updates for each second asked: 10 seconds make 40 updates, plus the time the
        // updates take.
        return n >= seconds * 4;
    });
    if (updates)
        *updates = n;
    // setpriv replaces itself with the simulator, so this kill reaches the simulator itself.
    cameras.kill();
    cameras.waitForFinished();
    return h;
}

} // namespace bench
