// The program's updates against real peers on loopback: uploads through a
// real FTP server, a real web server serving the output, a real browser
// showing the page, and an output folder that turns read-only or full.
#include "e2e_support.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "window/main_window.h"
#include "window/messages_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tqtest;

namespace {

// Settings text with one stream for each entry of `cams`. `root` and `web` must end with "/",
// since names are appended to them directly, and "Path  " needs its two blanks to match the key
// that is read.
QByteArray settingsFor(const QByteArray& root, const QByteArrayList& cams, const QByteArray& web) {
    QByteArray s =
        "[Misc]\r\nHow many images=" + QByteArray::number(cams.size()) +
        "\r\nMinutes Per Update=15\r\n[Destinations]\r\nFull drive path and name for output file=" +
        web + "index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + root +
        "\r\n";
    for (int i = 0; i < cams.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        s += "Path  " + n + "=" + cams[i] + "/\r\nLabel " + n + "=Camera " + cams[i] + "\r\n";
    }
    return s;
}

void makeFolders(const QByteArray& root, const QByteArrayList& cams, const QByteArray& web) {
    // mkpath makes the parents too, so one call gives both the stream's folder and its sweep
    // folder.
    for (const QByteArray& cam : cams)
        QDir().mkpath(QString::fromUtf8(root + cam + "/Older"));
    QDir().mkpath(QString::fromUtf8(web + "Images"));
}

// Contents (by hash) of every scratch copy seen after each update.
struct Published {
    QByteArray web;
    int streams;
    // Hashes in a set: a copy that stays the same over many updates is held once.
    QSet<QByteArray> seen;
    void record() {
        for (int i = 1; i <= streams; ++i) {
            // Numbers have two digits: stream 3 is TmpImg03.jpg, stream 12 would be TmpImg12.jpg.
            const QByteArray path = web + "Images/TmpImg" + QByteArray(i < 10 ? "0" : "") +
                                    QByteArray::number(i) + ".jpg";
            // A stream may have no copy yet, and the hash of nothing must not get into `seen`.
            if (QFile::exists(QString::fromUtf8(path)))
                seen.insert(e2e::sha(readFile(path)));
        }
    }
};

// Updates back to back, as fast as "Do It NOW" can be pressed, while `busy`.
int updateWhile(TQM57f1& w, const std::function<bool()>& busy, Published* published,
                int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    int updates = 0;
    // The body runs at least once, so uploads that ended before the call are still followed by an
    // update.
    do {
        clickDoItNow(w);
        ++updates;
        if (published)
            published->record();
        // Runs the event loop, through which QProcess learns that an upload has ended; `busy` may
        // depend on that state.
        QTest::qWait(5);
    } while (busy() && clock.elapsed() < timeoutMs);
    return updates;
}

// `dir` must end with "/", as file names are appended to it. The hashes are made with e2e::sha,
// like those in Published, so the sets can be compared.
QSet<QByteArray> picturesIn(const QByteArray& dir) {
    QSet<QByteArray> hashes;
    for (const auto& e : tq::fs::listMatching(dir, "*.jpg"))
        hashes.insert(e2e::sha(readFile(dir + e.name)));
    return hashes;
}

// One upload and what the final check may expect of it. An aborted one must have left the
// beginning of its content, an overwritten one is no longer looked for on disk, and one deleted
// with its folder counts only as possibly published.
struct Upload {
    QByteArray cam;
    QByteArray name;
    QByteArray content;
    std::unique_ptr<QProcess> curl;
    bool aborted{false};
    bool overwritten{false};
    bool deletedWithFolder{false};
};

// A vsftpd server taking anonymous uploads into `root`, and the curl processes that send them. The
// constructor returns before the server listens, so wait for up() before the first start().
class Ftp {
  public:
    explicit Ftp(const QByteArray& root, const QByteArray& work) : m_work(work) {
        m_port = e2e::freePort();
        // Named below as secure_chroot_dir, for which vsftpd wants an empty directory.
        QDir().mkpath(QString::fromUtf8(work + "empty"));
        QFile conf(QString::fromUtf8(work + "vsftpd.conf"));
        conf.open(QIODevice::WriteOnly);
        // background=NO keeps the server in the process that Peer started, so that stopping the
        // Peer stops it. anon_other_write_enable is what lets a second upload replace a file of
        // the same name.
        conf.write(
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
            "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
            "anon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\n"
            "pasv_enable=YES\npasv_address=127.0.0.1\nconnect_from_port_20=NO\n"
            "seccomp_sandbox=NO\nxferlog_enable=NO\ndirmessage_enable=NO\n");
        // Passive data connections get the 60 ports after the control port: 40000 would give 40001
        // to 40060.
        conf.write("listen_port=" + QByteArray::number(m_port) + "\nanon_root=" + root +
                   "\nsecure_chroot_dir=" + work +
                   "empty\npasv_min_port=" + QByteArray::number(m_port + 1) +
                   "\npasv_max_port=" + QByteArray::number(m_port + 60) + "\n");
        // Closing flushes the text to disk before the server reads it.
        conf.close();
        m_server = std::make_unique<e2e::Peer>(
            QStringLiteral("vsftpd"), QStringList{QString::fromUtf8(work + "vsftpd.conf")});
    }
    bool up() const { return e2e::waitForPort(m_port, 10000); }
    // Returns while curl is still sending. The content goes through a file numbered by m_count, so
    // uploads that overlap don't share one, and the rate limit stretches the transfer so that
    // updates meet it half done.
    void start(Upload& u, int bytesPerSecond) {
        const QByteArray local = m_work + "upload-" + QByteArray::number(m_count++);
        writeFile(local, u.content);
        u.curl = std::make_unique<QProcess>();
        u.curl->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The name is percent-encoded from its raw bytes, so blanks and bytes that are not UTF-8
        // survive in the URL: "\xff\xfe bytes.jpg" becomes "%FF%FE%20bytes.jpg".
        u.curl->start(QStringLiteral("curl"),
                      {"-sS", "--max-time", "60", "--limit-rate", QString::number(bytesPerSecond),
                       "-T", QString::fromUtf8(local),
                       QStringLiteral("ftp://127.0.0.1:%1/").arg(m_port) + u.cam + "/" +
                           QString::fromLatin1(u.name.toPercentEncoding())});
        u.curl->waitForStarted();
    }

  private:
    QByteArray m_work;
    int m_port{0};
    int m_count{0};
    std::unique_ptr<e2e::Peer> m_server;
};

// An upload that has no process yet counts as not running.
bool anyRunning(const std::vector<Upload*>& uploads) {
    for (Upload* u : uploads)
        if (u->curl && u->curl->state() != QProcess::NotRunning)
            return true;
    return false;
}

// An nginx server for the output folder, run in the foreground as a single process so that Peer
// holds the server itself. As with Ftp, wait for up() before the first request.
class Nginx {
  public:
    // A `checkDir` appears below /__check/ on the same server. Its pages then share the origin of
    // the page under test, which a script needs in order to read into a frame.
    Nginx(const QByteArray& web, const QByteArray& work, const QByteArray& checkDir = {}) {
        m_port = e2e::freePort();
        QDir().mkpath(QString::fromUtf8(work + "nginx-tmp"));
        QFile conf(QString::fromUtf8(work + "nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        // All temporary paths point into `work`, since nginx's built-in ones may not be writable
        // for the user running the test.
        const QByteArray tmp = work + "nginx-tmp";
        conf.write(
            "daemon off;\nmaster_process off;\npid " + work + "nginx.pid;\nerror_log " + work +
            "nginx-error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " + tmp +
            ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp + ";\n uwsgi_temp_path " +
            tmp + ";\n scgi_temp_path " + tmp +
            ";\n types { text/html htm html; image/jpeg jpg; }\n server {\n  listen 127.0.0.1:" +
            QByteArray::number(m_port) + ";\n  root " + web + ";\n" +
            (checkDir.isEmpty() ? QByteArray()
                                : "  location /__check/ { alias " + checkDir + "; }\n") +
            " }\n}\n");
        conf.close();
        m_server = std::make_unique<e2e::Peer>(
            QStringLiteral("nginx"), QStringList{"-c", QString::fromUtf8(work + "nginx.conf"), "-p",
                                                 QString::fromUtf8(work)});
    }
    bool up() const { return e2e::waitForPort(m_port, 10000); }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_port) + path;
    }

  private:
    int m_port{0};
    std::unique_ptr<e2e::Peer> m_server;
};

// Chromium refuses to run as root without --no-sandbox. The switches against networking, updates
// and sync keep it from doing work of its own during a test.
QStringList chromiumArgs() {
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync"};
}

} // namespace

// Each test has its own ProgramFixture, folders and servers, so their order doesn't matter. Within
// a test the settings are written before f.start(), and clickDoItNow then drives the updates.
class TestE2EPeers : public QObject {
    Q_OBJECT
  private slots:
    // Updates run without a pause while curl uploads slowly. Two things are checked at the end:
    // each picture that wasn't spoiled on purpose is whole and in exactly one place, and each
    // scratch copy seen on the way matches a content that was complete at some time.
    void ftpUploadsWhileUpdating() {
        E2E_REQUIRE_TOOLS("vsftpd", "curl");
        E2E_REQUIRE_ROOT();
        ProgramFixture f;
        f.clock.followsSystem = true; // the peers write files with real times
        ::chmod(f.dir().constData(), 0755);
        const RemoveTreeAtEnd cleanup(f.dir() + "ftp"); // names Qt cannot remove
        const QByteArray root = f.dir() + "ftp/", web = f.dir() + "web/";
        const QByteArrayList cams{"cam1", "cam2", "cam3"};
        makeFolders(root, cams, web);
        const passwd* ftpUser = ::getpwnam("ftp");
        QVERIFY2(ftpUser, "the ftp user of vsftpd");
        // The test runs as root, so the folders belong to root until they are handed over, and the
        // server could not create files in them. Older stays with root, because uploads don't go
        // there.
        auto giveToFtp = [&](const QByteArray& cam) {
            QVERIFY(::chown((root + cam).constData(), ftpUser->pw_uid, ftpUser->pw_gid) == 0);
        };
        for (const QByteArray& cam : cams)
            giveToFtp(cam);
        Ftp ftp(root, f.dir());
        QVERIFY(ftp.up());
        f.writeIni(settingsFor(root, cams, web));
        TQM57f1& w = f.start();
        Published published{web, 3, {}};

        // A deque, since push_back leaves references to its elements valid. The test holds Upload
        // references and pointers while adding more, which a growing vector would break.
        std::deque<Upload> all;
        // Goes up with each picture, so contents and hashes differ even for the same name.
        quint32 seed = 1;
        auto upload = [&](const QByteArray& cam, const QByteArray& name,
                          int rate = 150000) -> Upload& {
            // The empty braces leave `curl` null until ftp.start() fills it in.
            all.push_back(
                {cam, name, e2e::makeJpeg(QString::fromUtf8(cam + " " + name), seed++), {}});
            ftp.start(all.back(), rate);
            return all.back();
        };
        // An upload the server refused (curl 25: FTP 553, its file could not
        // be opened) is a lost picture: none may be refused.
        QByteArrayList refused;
        // Keeps updating until the listed uploads have ended, then gathers the failures. The exit
        // code means something only after curl has finished; both curl and updateWhile give up
        // after 60 seconds.
        auto batch = [&](std::vector<Upload*> uploads) {
            updateWhile(
                w, [&] { return anyRunning(uploads); }, &published);
            for (Upload* u : uploads)
                if (!u->aborted && u->curl->exitCode() != 0)
                    refused << u->cam + "/" + u->name + " (curl " +
                                   QByteArray::number(u->curl->exitCode()) + ")";
        };

        batch({&upload("cam1", "c1-1.jpg"), &upload("cam2", "-lead.jpg"),
               &upload("cam3", "c3-1.jpg")});
        // Awkward names on purpose: a blank with an upper-case extension, and bytes that are not
        // valid UTF-8. The leading "-" in the batch before could be taken for an option.
        batch({&upload("cam1", "UPPER CASE.JPG"), &upload("cam2", "\xff\xfe bytes.jpg"),
               &upload("cam3", "c3-2.jpg")});

        // An upload cut off halfway: its partial file is all there is of it.
        Upload& aborted = upload("cam2", "aborted.jpg", 20000);
        // Set before the upload goes through batch(), which would otherwise list the killed curl
        // as refused.
        aborted.aborted = true;
        Upload& blank = upload("cam1", "with blank.jpg");
        updateWhile(
            w, [] { return true; }, &published, 1500);
        // After 1.5 seconds at 20000 bytes a second, roughly 30000 bytes have been sent.
        aborted.curl->kill();
        batch({&aborted, &blank});

        // The same name uploaded again replaces the picture in place.
        Upload& first = upload("cam2", "same.jpg");
        batch({&first});
        // The first content is about to be replaced on disk, but it may have been published, so
        // its hash still counts later.
        first.overwritten = true;
        Upload& second = upload("cam2", "same.jpg");
        batch({&second});

        // A stream folder deleted while the program runs, then made again.
        for (Upload& u : all)
            if (u.cam == "cam3")
                u.deletedWithFolder = true;
        // Takes cam3/Older along with the folder, so no cam3 picture uploaded so far can be found
        // on disk afterwards.
        QVERIFY(QDir(QString::fromUtf8(root + "cam3")).removeRecursively());
        updateWhile(
            w, [] { return true; }, &published, 300);
        QVERIFY(f.messages().lines().join('\n').contains(QStringLiteral("(Pass number:2")));
        // The new folder belongs to root again, so it must be handed over before the next upload,
        // or the server would refuse the file.
        QVERIFY(QDir().mkpath(QString::fromUtf8(root + "cam3/Older")));
        giveToFtp("cam3");
        batch({&upload("cam3", "c3-3.jpg"), &upload("cam1", "c1-2.jpg")});
        batch({&upload("cam3", "c3-4.jpg")});
        // Long enough for the last pictures to count as quiet and be swept.
        updateWhile(
            w, [] { return true; }, &published, 3500);
        QVERIFY2(refused.isEmpty(), refused.join(", ").constData());
        QVERIFY(f.gui.errorReports.isEmpty());

        // Every picture exists exactly once, whole, in its folder or in Older.
        QSet<QByteArray> complete;
        // Compares each upload with what is on disk and gathers in `complete` the hashes that a
        // scratch copy may rightly have.
        for (Upload& u : all) {
            const QByteArray here = root + u.cam + "/" + u.name,
                             older = root + u.cam + "/Older/" + u.name;
            const bool inFolder = tq::fs::fileExists(here);
            const bool inOlder = tq::fs::fileExists(older);
            if (u.deletedWithFolder)
                continue;
            if (u.overwritten) {
                complete.insert(e2e::sha(u.content)); // it was whole while it stood
                continue;
            }
            // True for exactly one of the two places: it fails when the picture is lost and also
            // when it is there twice.
            QVERIFY2(inFolder != inOlder, u.name.constData());
            const QByteArray stored = readFile(inFolder ? here : older);
            if (u.aborted) {
                // What was stored must be shorter than the picture and equal to its beginning.
                QVERIFY(stored.size() < u.content.size() && u.content.startsWith(stored));
                // No more data came for this file, so its partial content is a legitimate thing to
                // publish.
                complete.insert(e2e::sha(stored));
            } else {
                QVERIFY2(stored == u.content, u.name.constData());
                complete.insert(e2e::sha(u.content));
            }
        }
        // These files can't be read back, but they may have been published before their folder
        // went, so the hashes come from the contents kept in memory.
        for (Upload& u : all)
            if (u.deletedWithFolder)
                complete.insert(e2e::sha(u.content));
        // Only the newest picture of each stream is left in its folder.
        QCOMPARE(tq::fs::listMatching(root + "cam1/", "*.jpg").size(), size_t(1));
        QCOMPARE(tq::fs::listMatching(root + "cam2/", "*.jpg").size(), size_t(1));
        // The second upload of this name was the last one to cam2, so it is the picture that
        // stays.
        QCOMPARE(readFile(root + "cam2/same.jpg"), second.content);
        // Nothing was ever published half-written.
        QVERIFY(!published.seen.isEmpty());
        // The set difference leaves copies of unknown content, such as a picture copied in the
        // middle of its upload. The check above it keeps an empty `seen` from passing.
        QVERIFY2((published.seen - complete).isEmpty(), "a scratch copy matched no whole picture");
    }

    // A second thread fetches the page and pictures through nginx while cameras write and updates
    // replace the files. Requests thus fall at any point of an update, and each answer must have
    // status 200 and a content known from the disk.
    void webServerNeverServesPartialFiles() {
        E2E_REQUIRE_TOOLS("nginx", "curl");
        ProgramFixture f;
        f.clock.followsSystem = true; // the peers write files with real times
        const QByteArray root = f.dir() + "streams/", web = f.dir() + "web/";
        const QByteArrayList cams{"north", "south", "east"};
        makeFolders(root, cams, web);
        QStringList camArgs;
        for (const QByteArray& cam : cams)
            camArgs << QString::fromUtf8(root + cam + "=" + cam);
        QProcess first;
        // The simulator runs to its end once before the first update, so there are pictures to
        // publish and the fetcher finds its files from the start; a 404 would fail the test.
        first.start(QStringLiteral(TQ_CAMSIM_PATH),
                    QStringList{"--count", "1", "--noise"} + camArgs);
        QVERIFY(first.waitForFinished(30000) && first.exitCode() == 0);
        f.writeIni(settingsFor(root, cams, web));
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        Nginx nginx(web, f.dir());
        QVERIFY(nginx.up());

        // The chunk options ask for pictures written in pieces, which gives updates a chance to
        // meet a half-written one.
        e2e::Peer cameras(
            QStringLiteral(TQ_CAMSIM_PATH),
            QStringList{"--every", "0.2", "--noise", "--chunks", "4", "--chunk-ms", "60"} +
                camArgs);
        std::atomic<bool> stop{false};
        std::mutex mutex;
        // Shared with the fetcher and guarded by `mutex` until the thread has been joined.
        QList<QPair<int, QByteArray>> pages, pictures;
        std::thread fetcher([&] {
            const QStringList images{"Images/TmpImg01.jpg", "Images/TmpImg02.jpg",
                                     "Images/TmpImg03.jpg"};
            while (!stop) {
                for (const QString& path : QStringList{"index.htm"} + images) {
                    int status = 0;
                    // fetch makes its QProcess in this thread and waits for it there, so the
                    // thread needs no event loop.
                    const QByteArray body = e2e::fetch(nginx.url(path), &status);
                    // Locked only after the fetch, so the main thread doesn't wait for a whole
                    // request.
                    std::lock_guard lock(mutex);
                    (path.endsWith(".jpg") ? pictures : pages).append({status, body});
                }
            }
        });
        // Starts with the page already saved, which the fetcher may get before the loop below has
        // made another.
        QSet<QByteArray> pageVersions{readFile(web + "index.htm")};
        const auto pagesFetched = [&] {
            std::lock_guard lock(mutex);
            return pages.size();
        };
        // Six seconds of updates at least, and on until the fetcher has seen
        // enough pages, however busy the machine.
        QElapsedTimer clock;
        clock.start();
        // With 12 pages after six seconds the loop goes on until there are 20 or two minutes have
        // passed; in the latter case the size check below fails.
        while (clock.elapsed() < 6000 || (pagesFetched() < 20 && clock.elapsed() < 120000)) {
            QVERIFY(clickDoItNow(w));
            // Read straight after the update, before the next click can replace this version.
            pageVersions.insert(readFile(web + "index.htm"));
            QTest::qWait(5);
        }
        stop = true;
        // After the join the lists can be read without the lock. The cameras are stopped next, so
        // that the folders hold still while they are hashed.
        fetcher.join();
        cameras.stop();

        QSet<QByteArray> whole;
        // Older is included because a picture fetched early may have been swept since.
        for (const QByteArray& cam : cams)
            whole += picturesIn(root + cam + "/") + picturesIn(root + cam + "/Older/");
        QVERIFY2(pages.size() >= 20, qPrintable(QString::number(pages.size())));
        for (const auto& [status, body] : pages) {
            QCOMPARE(status, 200);
            // The body must equal a saved version byte for byte; a cut page or a mix of two would
            // match none.
            QVERIFY2(pageVersions.contains(body), "a page that was never saved whole");
        }
        for (const auto& [status, body] : pictures) {
            QCOMPARE(status, 200);
            QVERIFY2(whole.contains(e2e::sha(body)), "a picture that no camera wrote whole");
        }
        QVERIFY(f.gui.errorReports.isEmpty());
    }

    // Headless Chromium loads a check page that holds the real page in a frame and reports each
    // image's source, natural width and alt text, then the text. The camera "empty" gets no
    // picture, which covers a missing image as well.
    void browserShowsThePage() {
        E2E_REQUIRE_TOOLS("nginx", "chromium");
        ProgramFixture f;
        f.clock.followsSystem = true; // the peers write files with real times
        const QByteArray root = f.dir() + "streams/", web = f.dir() + "web/",
                         check = f.dir() + "check/";
        const QByteArrayList cams{"north", "south", "east", "empty"};
        makeFolders(root, cams, web);
        for (int i = 0; i < 3; ++i)
            writeFile(root + cams[i] + "/pic.jpg",
                      e2e::makeJpeg(QString::fromUtf8(cams[i]), quint32(i)));
        QDir().mkpath(QString::fromUtf8(check));
        // The script looks again every 50 ms until the images are complete. A failed image counts
        // as complete too, with a natural width of 0. Runs of white space become one blank, so the
        // expected text can be matched as a single line.
        writeFile(check + "check.html", R"(<html><body><pre id="result">waiting</pre>
<iframe id="page" src="/index.htm" width="1000" height="1400"></iframe>
<script>
document.getElementById('page').onload = function () {
  var doc = this.contentDocument;
  var check = function () {
    var lines = [];
    for (var i = 0; i < doc.images.length; ++i) {
      var im = doc.images[i];
      if (!im.complete) { setTimeout(check, 50); return; }
      lines.push('IMG ' + im.getAttribute('src') + ' ' + im.naturalWidth + ' ' + im.alt);
    }
    lines.push('TEXT ' + doc.body.innerText.replace(/\s+/g, ' '));
    document.getElementById('result').textContent = lines.join('\n');
  };
  check();
};
</script></body></html>)");
        f.writeIni(settingsFor(root, cams, web));
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        Nginx nginx(web, f.dir(), check);
        QVERIFY(nginx.up());

        // A fresh profile keeps the user's own browser settings and cache out of the result.
        QTemporaryDir profile;
        QProcess browser;
        // The virtual time budget lets the page's timers run before --dump-dom prints the
        // document, which might otherwise still say "waiting".
        browser.start(QStringLiteral("chromium"),
                      chromiumArgs() + QStringList{"--user-data-dir=" + profile.path(),
                                                   "--virtual-time-budget=10000", "--dump-dom",
                                                   nginx.url("__check/check.html")});
        QVERIFY(browser.waitForFinished(90000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        // A width that starts with 1 to 9 means the picture was really decoded. "No such file" is
        // the alt text, which is in the page even for images that load.
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(QRegularExpression(
                         QStringLiteral("IMG Images/TmpImg0%1.jpg [1-9]\\d* No such file").arg(i))
                         .match(dom)
                         .hasMatch(),
                     qPrintable(dom.left(2000)));
        QVERIFY2(dom.contains(QStringLiteral("IMG Images/TmpImg04.jpg 0 No such file")),
                 qPrintable(dom.left(2000)));
        const QString stamp = QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");
        // Streams are shown in pairs, 1 with 2 and 3 with 4. The one without a picture is expected
        // with a fixed date in place of a time stamp.
        QVERIFY2(QRegularExpression("Next two: Camera north " + stamp + " and Camera south " +
                                    stamp + " Next two: Camera east " + stamp +
                                    " and Camera empty 30/12/1899 ")
                     .match(dom)
                     .hasMatch(),
                 qPrintable(dom.left(2000)));

        QProcess shot;
        shot.start(QStringLiteral("chromium"),
                   chromiumArgs() + QStringList{"--user-data-dir=" + profile.path(),
                                                "--window-size=1000,1300",
                                                "--screenshot=" + e2e::artifactPath("page.png"),
                                                nginx.url("index.htm")});
        // Only the existence of a non-empty screenshot is checked; its look is left to people.
        QVERIFY(shot.waitForFinished(90000));
        QVERIFY(QFileInfo(e2e::artifactPath("page.png")).size() > 0);
    }

    // The update made while the folder is read-only must give one report and leave the page and
    // copy as they were. The next one, with the folder writable again, must publish the waiting
    // picture without another report.
    void outputFolderReadOnlyForOneUpdate() {
        E2E_REQUIRE_ROOT();
        ProgramFixture f;
        f.clock.followsSystem = true; // the peers write files with real times
        const QByteArray root = f.dir() + "streams/", web = f.dir() + "web/";
        makeFolders(root, {"cam"}, web);
        e2e::TmpfsMount mount(web, "size=4m");
        QVERIFY(mount.mounted());
        // The mount hides the Images folder that makeFolders made, so it is made again on the new
        // file system.
        QDir().mkpath(QString::fromUtf8(web + "Images"));
        writeFile(root + "cam/a.jpg", e2e::makeJpeg("a", 1));
        f.writeIni(settingsFor(root, {"cam"}, web));
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray page = readFile(web + "index.htm");
        QVERIFY(page.endsWith("</html>\r\n"));
        QVERIFY(mount.setReadOnly(true));
        writeFile(root + "cam/b.jpg", e2e::makeJpeg("b", 2));
        QVERIFY(clickDoItNow(w));
        QCOMPARE(f.gui.errorReports.size(), 1);
        // The system's own text for EROFS is used, since its wording depends on the platform and
        // locale.
        QVERIFY(f.gui.errorReports[0].startsWith(
            QString::fromUtf8("Unable to create file \"" + web + "index.htm\"\n") +
            QString::fromLocal8Bit(std::strerror(EROFS)) + u'.'));
        QCOMPARE(readFile(web + "index.htm"), page);
        // makeJpeg must give the same bytes for the same caption and seed, so the expected picture
        // can be made afresh.
        QCOMPARE(readFile(web + "Images/TmpImg01.jpg"), e2e::makeJpeg("a", 1));
        QVERIFY(mount.setReadOnly(false));
        QVERIFY(clickDoItNow(w));
        // Still 1, so the update after the folder became writable reported nothing.
        QCOMPARE(f.gui.errorReports.size(), 1);
        QCOMPARE(readFile(web + "Images/TmpImg01.jpg"), e2e::makeJpeg("b", 2));
    }

    // Fills the output's small file system to the end and updates with new pictures waiting. The
    // old page and both copies must survive unchanged, and the new ones must appear once there is
    // room.
    void fullDiskKeepsPreviousFiles() {
        E2E_REQUIRE_ROOT();
        ProgramFixture f;
        f.clock.followsSystem = true; // the peers write files with real times
        const QByteArray root = f.dir() + "streams/", web = f.dir() + "web/";
        makeFolders(root, {"cam1", "cam2"}, web);
        e2e::TmpfsMount mount(web, "size=1m");
        QVERIFY(mount.mounted());
        QDir().mkpath(QString::fromUtf8(web + "Images"));
        writeFile(root + "cam1/a.jpg", e2e::makeJpeg("a", 1));
        writeFile(root + "cam2/b.jpg", e2e::makeJpeg("b", 2));
        f.writeIni(settingsFor(root, {"cam1", "cam2"}, web));
        TQM57f1& w = f.start();
        QVERIFY(clickDoItNow(w));
        const QByteArray page = readFile(web + "index.htm");
        const QByteArray pic1 = readFile(web + "Images/TmpImg01.jpg");
        const QByteArray pic2 = readFile(web + "Images/TmpImg02.jpg");
        // Both copies are larger than one 4096-byte block, so their successors can't fit into a
        // remainder smaller than that.
        QVERIFY(pic1.size() > 10000 && pic2.size() > 10000);
        {
            QFile filler(QString::fromUtf8(web + "filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // flush() sends each block to the file system at once. write() alone may only fill
            // QFile's buffer and succeed on a full disk.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        writeFile(root + "cam1/c.jpg", e2e::makeJpeg("c", 3));
        writeFile(root + "cam2/d.jpg", e2e::makeJpeg("d", 4));
        // Ten seconds past a.jpg makes the order certain, where files written in quick succession
        // could have equal times.
        for (const char* name : {"c.jpg", "d.jpg"}) // the newest in each stream
            setMtime(root + (name[0] == 'c' ? "cam1/" : "cam2/") + name,
                     mtimeOf(root + "cam1/a.jpg") + 10);
        QVERIFY(clickDoItNow(w));
        // One report for the whole update, although a page and two copies were due.
        QCOMPARE(f.gui.errorReports.size(), 1);
        QCOMPARE(readFile(web + "index.htm"), page);
        QCOMPARE(readFile(web + "Images/TmpImg01.jpg"), pic1);
        QCOMPARE(readFile(web + "Images/TmpImg02.jpg"), pic2);
        // Removing the filler frees the room; the next update has to recover without a restart.
        QVERIFY(QFile::remove(QString::fromUtf8(web + "filler")));
        QVERIFY(clickDoItNow(w));
        QCOMPARE(f.gui.errorReports.size(), 1);
        QCOMPARE(readFile(web + "Images/TmpImg01.jpg"), e2e::makeJpeg("c", 3));
        QCOMPARE(readFile(web + "Images/TmpImg02.jpg"), e2e::makeJpeg("d", 4));
        QVERIFY(readFile(web + "index.htm") != page);
    }
};

// The class with Q_OBJECT is declared in a source file, so moc's output for it has to be included
// here, after the class.
QTEST_MAIN(TestE2EPeers)
#include "test_e2e_peers.moc"
