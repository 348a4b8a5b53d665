// What an update costs: the program's own update against the floor for the
// same work and against the obvious alternatives, on the same data, printed
// as ratios. Never run as a test:
//   build/bench/tq-bench [--sizes 15,1000,10000] [--dir DIR]
//   build/bench/tq-bench --retention [--dir DIR]
//   build/bench/tq-bench --uploads [--dir DIR]
//   build/bench/tq-bench --ratios [--sizes ...] [--dir DIR]
//   build/bench/tq-bench --only|--only-floor [--recent] [--sizes ...]   (for a profiler)
#include "alternatives.h"
#include "dataset.h"
#include "retention_bench.h"
#include "uploads.h"

#include "core/update_context.h"
#include "engine/update.h"
#include "engine/update_runner.h"
#include "page/page_lines.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/stream_folders.h"
#include "window/gui_services.h"
#include "window/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Stands in for the window's dialogs: texts go to stderr and each call returns at once, so no run
// waits for a click and stdout keeps only the results.
class QuietGui : public tq::GuiServices {
  public:
    explicit QuietGui(QString exe) : m_exe(std::move(exe)) {}
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool showErrorReport(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        return true;
    }
    // Does nothing, so a request to end the program cannot end the benchmark, which still has
    // workspaces to remove.
    void killProgram() override {}
    QString executablePath() const override { return m_exe; }

  private:
    QString m_exe;
};

// Returns the first number after `key` in a /proc file. The line "VmHWM:   35000 kB" gives " 35000
// kB" past the key, trimmed and split at the space to 35000. The key must include its colon and
// stand at the start of the line. An unreadable file or a key not found gives -1.
qint64 procField(const char* file, const char* key) {
    QFile f(QString::fromLatin1(file));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
// A counter for the whole process since it started, so it means something only as the difference
// of two readings, as measure() takes it.
qint64 writeBytes() {
    return procField("/proc/self/io", "write_bytes:");
}
// VmHWM is the high-water mark: it does not fall when memory is released. A reading for a small
// workload must therefore be taken before any larger one runs in this process.
qint64 peakKb() {
    return procField("/proc/self/status", "VmHWM:");
}
// The resident size at this moment, which can fall again, unlike the peak. That makes it the
// figure for comparing memory between updates.
qint64 rssKb() {
    return procField("/proc/self/status", "VmRSS:");
}

// Works on its own copy, so the caller's vector keeps its order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives index 2, so 3. `v` must not be empty, because element 0
// is read even then.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The program's main window on a workspace, as the program starts it.
struct Program {
    // The order of these members matters. They are destroyed from last to first, so the window
    // goes while the services it was built with, and the gui and clock behind them, still exist.
    QuietGui gui;
    tq::SystemClock clock;
    tq::Services services;
    std::unique_ptr<TQM57f1> window;
    // Writes a settings file into the workspace's bin folder, beside the path QuietGui reports as
    // the executable, then builds the window. `dir` must end with a slash, as names are appended
    // to it directly.
    Program(const QByteArray& dir, const bench::Workspace& w, int streams)
        : gui(QString::fromUtf8(dir + "bin/QM57")), services{gui, clock, tq::RegionalSettings{}} {
        QDir().mkpath(QString::fromUtf8(dir + "bin"));
        QByteArray ini =
            "[Misc]\r\nHow many images=" + QByteArray::number(streams) +
            "\r\nMinutes Per Update=15\r\n[Destinations]\r\nFull drive path and name for output "
            "file=" +
            w.page() + "\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + w.streams +
            "\r\n";
        // Paths are written relative to the root given above: with root "/d/s/" and stream
        // "/d/s/a/", mid() leaves "a/". The keys count from 1 while the streams count from 0.
        for (int i = 0; i < streams; ++i)
            ini += "Path  " + QByteArray::number(i + 1) + "=" + w.stream(i).mid(w.streams.size()) +
                   "\r\n";
        QFile f(QString::fromUtf8(dir + "bin/QM57ini.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(ini);
        // Closing flushes the text to the file. It has to happen before the window is built, or
        // the window could find the file empty or cut short.
        f.close();
        window = std::make_unique<TQM57f1>(services);
    }
    // One update on this thread, as the window's worker runs it.
    void updateNow() {
        tq::UpdateContext ctx(
            clock, [](const QString& msg) { std::fprintf(stderr, "line: %s\n", qPrintable(msg)); });
        // The state the update returns replaces the window's, so the next call carries on from
        // this one, as in a program that keeps running.
        window->state =
            tq::runUpdate(window->settings, window->state, services.regional, ctx).state;
    }
    // What the first update of a run does besides: the leftovers of a crash
    // looked for in every folder the program writes.
    void tidyNow() {
        // Messages are dropped here, while updateNow() prints them.
        tq::UpdateContext ctx(clock, [](const QString&) {});
        tq::tidyWrittenFolders(window->settings, window->state, ctx);
    }
    // What an earlier update of a running program leaves behind: its watch
    // on each stream folder, and the zone's rules read.
    void warmNow() {
        // Each Folder is a temporary that is gone at the end of its pass; only what opening it
        // leaves behind is wanted.
        for (const QByteArray& folder :
             tq::streamFolders(window->settings.values, window->settings.streams))
            tq::fs::Folder{folder};
        (void)clock.utcOffsetAt(clock.nowUtc());
    }
};

// The longest time the window's event loop went unserved while its worker
// ran one backlog update: a 1 ms timer stands in for the user's events.
double longestGapMs(const QByteArray& base, const bench::PicturePool& pool, int perStream) {
    const QByteArray dir = base + "gap/";
    const bench::Workspace w = bench::layOut(pool, dir, perStream);
    bench::settle();
    // Stays 0 if the probe never fires. Otherwise it includes the timer's own interval, so an idle
    // loop shows about 1 ms, not 0.
    double longest = 0;
    {
        // The inner block destroys the window before removeTree() below, so its closing work still
        // finds its folders.
        Program p(dir, w, bench::kStreams);
        QElapsedTimer since;
        QTimer probe;
        probe.setInterval(1);
        // Each tick measures the time since the tick before: ticks at 1, 2 and 45 ms give gaps of
        // 1 and 43, and 43 is kept.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        QEventLoop loop;
        // Connected before DoIt() starts the worker, so the signal that ends the loop cannot be
        // missed.
        QObject::connect(p.window->updates, &tq::UpdateRunner::idle, &loop, &QEventLoop::quit);
        probe.start();
        // Started right before DoIt(), so the time DoIt() itself holds this thread counts in the
        // first gap.
        since.start();
        p.window->DoIt();
        loop.exec();
    }
    bench::removeTree(dir);
    return longest;
}

// CPU seconds of this process so far, its threads' included.
double cpuSeconds() {
    // This clock leaves out child processes, so for the shell pipeline it would miss the work of
    // bash and its commands. Only the CPU figures of program() and direct() are compared.
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One timed job: wall-clock seconds, CPU seconds and bytes written. With several threads at work,
// `cpu` can exceed `seconds`.
struct Run {
    double seconds{0};
    double cpu{0};
    qint64 written{0};
};

// Runs the competitors under equal conditions. Each public method hands measure() a function that
// does the set-up and returns the job to time. The pool is held by reference and must outlive this
// object.
class Bench {
  public:
    // The page is composed once, here, so the floor's time covers writing it but not composing it.
    Bench(const QByteArray& base, const bench::PicturePool& pool) : m_base(base), m_pool(pool) {
        tq::PageInput in;
        in.streams = bench::kStreams;
        in.scratchSubfolder = "Images/";
        m_page = tq::pageLines(in);
    }

    // Lays out a fresh workspace, runs `job` on it timed, removes it.
    Run measure(int perStream, int streams, bench::Age age,
                const std::function<std::function<void()>(const QByteArray&,
                                                          const bench::Workspace&)>& prepare) {
        // The counter runs on across every kind of job, giving run0/, run1/ and so on, so no run
        // meets the folder of an earlier one.
        const QByteArray dir = m_base + "run" + QByteArray::number(m_runs++) + "/";
        // `prepare` does the untimed set-up and returns this job; only the call of the job falls
        // between the clock readings below.
        std::function<void()> job;
        const bench::Workspace w = bench::layOutFolders(dir, streams);
        if (age == bench::Age::Recent) {
            // Pictures that arrive while the program watches its folders,
            // as with updates after each arrival: written after it began.
            job = prepare(dir, w);
            ::sleep(3); // their whole-second stamps after its start, with a second to spare
            bench::layOutPictures(m_pool, w, perStream, streams, age);
            // The new pictures' own write-back is dealt with before timing, as in the other
            // branch.
            bench::settle();
        } else {
            // Day-old pictures are in place before the job is prepared, so a program meets them
            // already there when it starts.
            bench::layOutPictures(m_pool, w, perStream, streams, age);
            bench::settle();
            job = prepare(dir, w);
        }
        ::sync(); // earlier runs' write-back must not land on this one
        // The clock is started last and, below, read first: braces evaluate their values from left
        // to right. Reading /proc therefore falls outside the measured time, and most of it
        // outside the CPU figure.
        const qint64 before = writeBytes();
        QElapsedTimer clock;
        const double cpuBefore = cpuSeconds();
        clock.start();
        job();
        Run r{double(clock.nsecsElapsed()) / 1e9, cpuSeconds() - cpuBefore, writeBytes() - before};
        job = nullptr; // the program ends here, writing its settings back
        // Has to follow the release of the job, since a Program held by it still uses files in
        // this folder.
        bench::removeTree(dir);
        return r;
    }

    // One update on all the streams by a program that is already running; the tidying and warming
    // it needs first are left out of the time.
    Run program(int perStream, bench::Age age = bench::Age::Settled) {
        return measure(perStream, bench::kStreams, age,
                       [&](const QByteArray& dir, const bench::Workspace& w) {
                           // A running program's update: its first one also
                           // tidied the folders it writes (timed apart).
                           auto p = std::make_shared<Program>(dir, w, bench::kStreams);
                           // Both steps happen in the set-up. If they were left to the job, each
                           // figure would include costs that a running program pays only once.
                           p->tidyNow();
                           p->warmNow();
                           // A std::function must be copyable, hence the shared pointer. Once the
                           // set-up returns, the job holds the only reference, so clearing the job
                           // ends the Program.
                           return std::function<void()>([p] { p->updateNow(); });
                       });
    }
    // Times the tidying that program() leaves out, on a small workspace of 15 pictures a stream.
    // Building the window belongs to the set-up and is not counted.
    Run tidy() {
        return measure(15, bench::kStreams, bench::Age::Settled,
                       [&](const QByteArray& dir, const bench::Workspace& w) {
                           auto p = std::make_shared<Program>(dir, w, bench::kStreams);
                           return std::function<void()>([p] { p->tidyNow(); });
                       });
    }
    // Times the other step that program() leaves out. No tidying runs before it, so the two
    // figures can be read apart.
    Run warm() {
        return measure(15, bench::kStreams, bench::Age::Settled,
                       [&](const QByteArray& dir, const bench::Workspace& w) {
                           auto p = std::make_shared<Program>(dir, w, bench::kStreams);
                           return std::function<void()>([p] { p->warmNow(); });
                       });
    }
    // Takes the number of streams, which the other jobs fix at bench::kStreams, so that the costly
    // copying sweep can be measured on one stream and scaled up.
    Run direct(int perStream, int streams, bench::Sweep sweep,
               bench::Age age = bench::Age::Settled) {
        // Nothing needs preparing: the job keeps its own copy of the workspace description, and
        // `this` for the ready-made page.
        return measure(perStream, streams, age, [&](const QByteArray&, const bench::Workspace& w) {
            return std::function<void()>(
                [this, w, streams, sweep] { bench::directUpdate(w, streams, sweep, m_page); });
        });
    }
    Run shell(int perStream, bench::Age age = bench::Age::Settled) {
        // The script lies in the base folder, outside the run's own, so removing a run leaves it
        // alone.
        const QByteArray script = m_base + "update.sh";
        return measure(perStream, bench::kStreams, age,
                       [&](const QByteArray&, const bench::Workspace& w) {
                           return std::function<void()>([w, script] {
                               if (!bench::shellUpdate(w, bench::kStreams, script))
                                   std::fprintf(stderr, "the shell pipeline failed\n");
                           });
                       });
    }

  private:
    // Ends with a slash; the run folders and the script's name are appended to it directly.
    QByteArray m_base;
    const bench::PicturePool& m_pool;
    QByteArrayList m_page;
    int m_runs{0};
};

// Only prints; the caller must also fold `met` into its overall result. The reason appears for
// missed targets alone: (false, "x", "y") prints "MISSED x (y)". qPrintable() points into a
// temporary that lives until the end of this statement, so its result must not be moved into a
// variable first.
void verdict(bool met, const QString& target, const QString& why = {}) {
    std::printf("  %s %s%s\n", met ? "MET   " : "MISSED", qPrintable(target),
                why.isEmpty() || met ? "" : qPrintable(" (" + why + ")"));
}

// Must be read while the process runs: once it has ended there is no such line and the result is
// -1.
qint64 peakKbOf(qint64 pid) {
    return procField(qPrintable(QStringLiteral("/proc/%1/status").arg(pid)), "VmHWM:");
}

// The figures of one separate process, window or service. A value of -1 means not measured, and
// main() tests for that before it prints or compares the window's figures.
struct RealProgram {
    double startupSeconds{-1};
    qint64 idlePeakKb{-1};
    qint64 backlogPeakKb{-1};
};

// The real executable in Xvfb: start-up to the first shown window, and its
// own peak memory at idle and after "Do It NOW" on a 1,000-a-stream backlog.
RealProgram realProgram(const QByteArray& base, const bench::PicturePool& pool) {
    // Returned untouched when Xvfb or xdotool is not installed, so main() sees -1 and says what is
    // needed.
    RealProgram figures;
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        return figures;
    // Looks for a free display by its lock file: if /tmp/.X150-lock exists, 151 is tried next, and
    // so on.
    int display = 150;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    QProcess xvfb;
    xvfb.start("Xvfb", {QStringLiteral(":%1").arg(display), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp"});
    // Xvfb needs a moment before it accepts clients; its socket file shows that it is ready. The
    // wait ends after at most 100 times 50 ms, which is 5 seconds.
    for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display));
         ++i)
        QThread::msleep(50);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    // main() sets this variable to "offscreen" for the benchmark itself. Inherited, it would keep
    // the program's window off the Xvfb display and xdotool would not find it.
    env.remove("QT_QPA_PLATFORM");
    // Runs one command to its end and returns its trimmed output; an empty result of a search
    // means no window matched.
    auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished();
        return p.readAllStandardOutput().trimmed();
    };
    std::vector<double> times;
    // Runs 0 to 4 time the start-up with 15 pictures a stream, and run 0 also gives the idle peak.
    // Run 5 lays out 10,000 a stream and gives only the peak after the update, so `times` ends up
    // with five values.
    for (int rep = 0; rep < 6; ++rep) {
        const bool backlog = rep == 5;
        const QByteArray dir = base + "real" + QByteArray::number(rep) + "/";
        const bench::Workspace w = bench::layOut(pool, dir, backlog ? 10000 : 15);
        if (backlog)
            bench::settle();
        { Program settings(dir, w, bench::kStreams); } // writes the settings file
        // The executable goes beside the settings file just written. The bin folder exists because
        // the Program above created it.
        QFile::copy(TQ_QM57_PATH, QString::fromUtf8(dir + "bin/QM57"));
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QString::fromUtf8(dir + "bin/QM57"), {});
        // There is no sleep here: each search is a process of its own and sets the pace, so the
        // start-up time is exact to about one xdotool run. The loop gives up after 20 seconds.
        while (xdotool({"search", "--onlyvisible", "--name", "^QM57- Tilequay"}).isEmpty() &&
               clock.elapsed() < 20000) {
        }
        if (!backlog)
            times.push_back(double(clock.nsecsElapsed()) / 1e9);
        // Lets the program come to rest before its memory is read or the button is clicked.
        QThread::msleep(300);
        if (rep == 0)
            figures.idlePeakKb = peakKbOf(program.processId());
        if (backlog) {
            // "Do It NOW" where the settings' default place puts it.
            xdotool({"mousemove", "--sync", "92", "30", "click", "1"});
            // The page file appearing is the sign that the update has got through its work. The
            // wait is at most 600 times 50 ms, 30 seconds.
            for (int i = 0; i < 600 && !QFile::exists(QString::fromUtf8(w.page())); ++i)
                QThread::msleep(50);
            figures.backlogPeakKb = peakKbOf(program.processId());
        }
        // The peaks have been read by now, as they vanish with the process. Waiting for its end
        // keeps it from using the folder while that is removed.
        program.kill();
        program.waitForFinished();
        bench::removeTree(dir);
    }
    xvfb.kill();
    xvfb.waitForFinished();
    figures.startupSeconds = median(times);
    return figures;
}

// The program's own updates, back to back, on three streams.
void programUpdates(const QByteArray& root, const QByteArray& web,
                    const std::function<bool()>& stop) {
    // The settings and bin folder go under `web`, in prog/, while the pictures come from `root`.
    // The loop tests `stop` after the update, so at least one update runs.
    Program p(web + "prog/", bench::Workspace{root, web}, 3);
    do
        p.updateNow();
    while (!stop());
}

// What a lease costs even as a momentary probe: each picture of each stream
// leased and let go at once, back to back.
void leaseProbes(const QByteArray& root, const QByteArray& web, const std::function<bool()>& stop) {
    ::signal(SIGIO, SIG_IGN); // a lease break is announced with SIGIO
    const bench::Workspace w{root, web};
    do
        for (int i = 0; i < 3; ++i)
            for (const auto& e : tq::fs::listMatching(w.stream(i), "*.jpg")) {
                // A picture may have gone since the listing, which gives a negative descriptor and
                // skips it. O_NONBLOCK makes the open return with an error where it would
                // otherwise wait for someone else's lease.
                const int fd =
                    ::open((w.stream(i) + e.name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                // A read lease can only be placed on a descriptor opened read-only. While it is
                // held, a writer's open has to wait for it, or fails if it asked not to wait; that
                // short moment is what this probe measures.
                if (fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
                    ::fcntl(fd, F_SETLEASE, F_UNLCK);
                if (fd >= 0)
                    ::close(fd);
            }
    while (!stop());
}

// Takes three measurements that each need root and certain tools. A negative count means one could
// not be run: that prints what is missing and leaves `allMet` as it was. A missed target turns
// `allMet` false, and nothing here turns it back.
void uploadFigures(const QByteArray& base, bool& allMet) {
    ::chmod(base.constData(), 0755); // the camera, another user, reaches its folders
    const int uploads = 450;
    const bench::Refusals program =
        bench::refusedUploads(base + "ftp-program/", uploads, programUpdates);
    if (program.uploads < 0) {
        std::printf("uploads through vsftpd: need root, vsftpd and curl\n");
    } else {
        // For comparison only: the probe's refusals are printed beside the program's but get no
        // verdict.
        const bench::Refusals probe =
            bench::refusedUploads(base + "ftp-probe/", uploads, leaseProbes);
        std::printf("uploads refused by vsftpd while updates run back to back: %d of %d "
                    "(a momentary lease probe instead: %d of %d)\n",
                    program.refused, program.uploads, probe.refused, probe.uploads);
        const bool none = program.refused == 0;
        verdict(none, QStringLiteral("no upload refused"));
        allMet = allMet && none;
    }
    const bench::Refusals rsync = bench::failedRsyncInPlace(base + "rsync/", 300, programUpdates);
    if (rsync.uploads < 0) {
        std::printf("rsync --inplace uploads: need root, rsync and setpriv\n");
    } else {
        std::printf("rsync --inplace uploads failed while updates run back to back: %d of %d\n",
                    rsync.refused, rsync.uploads);
        const bool none = rsync.refused == 0;
        verdict(none, QStringLiteral("no rsync --inplace upload failed"));
        allMet = allMet && none;
    }
    int updates = 0;
    const bench::HalfWritten half = bench::halfWrittenPublished(
        base + "camsim/", 40,
        [&](const QByteArray& root, const QByteArray& web, const std::function<bool()>& stop) {
            programUpdates(root, web, stop);
        },
        &updates);
    if (half.samples < 0) {
        std::printf("half-written pictures: need root and setpriv\n");
        return;
    }
    std::printf("half-written pictures published while a camera that is another user writes in "
                "pieces: %d of %d scratch copies sampled (%d updates)\n",
                half.broken, half.samples, updates);
    // At least one sample is required, because 0 broken out of 0 would prove nothing.
    const bool none = half.broken == 0 && half.samples > 0;
    verdict(none, QStringLiteral("no half-written picture published"));
    allMet = allMet && none;
}

// The service: start-up to READY=1, and its own peak memory at idle and
// after the update of a 10,000-a-stream backlog it runs on start-up.
RealProgram realService(const QByteArray& base, const bench::PicturePool& pool) {
    RealProgram figures;
    std::vector<double> times;
    // Five timed runs on 15 pictures a stream, then one backlog run for memory alone, as in
    // realProgram().
    for (int rep = 0; rep < 6; ++rep) {
        const bool backlog = rep == 5;
        const QByteArray dir = base + "service" + QByteArray::number(rep) + "/";
        const bench::Workspace w = bench::layOut(pool, dir, backlog ? 10000 : 15);
        if (backlog)
            bench::settle();
        { Program settings(dir, w, bench::kStreams); } // writes the settings file
        QFile::copy(TQ_QM57_PATH, QString::fromUtf8(dir + "bin/QM57"));
        const QByteArray sock = dir + "notify.sock";
        // A datagram socket plays the service manager's part: the program sends its state to the
        // path in NOTIFY_SOCKET. It is bound before the program starts, so messages queue here
        // even while nobody is reading.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path holds 108 bytes on Linux with the closing zero, and a longer path would be cut,
        // so the base folder's path has to be short.
        qstrncpy(addr.sun_path, sock.constData(), sizeof addr.sun_path);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A limit for each receive: after 120 silent seconds recv() fails and awaitMessage()
        // returns false instead of blocking for good.
        const timeval wait{120, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Reads datagrams until one begins with `prefix` and throws away the others, so messages
        // must be awaited in the order they are sent. A datagram longer than the buffer is cut,
        // which does not matter as only its start is compared.
        const auto awaitMessage = [fd](const char* prefix) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n < 0)
                    return false;
                if (QByteArray(buf, int(n)).startsWith(prefix))
                    return true;
            }
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without a display and without the inherited "offscreen" setting, the service runs as it
        // would on a machine that has no screen.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("NOTIFY_SOCKET", QString::fromUtf8(sock));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        program.start(QString::fromUtf8(dir + "bin/QM57"), {"--service"});
        // The wait stands first in the condition, so the READY=1 message is also taken in the
        // backlog run, whose time is not kept.
        if (awaitMessage("READY=1") && !backlog)
            times.push_back(double(clock.nsecsElapsed()) / 1e9);
        // The first status text after READY=1 is the cue for the memory readings below.
        awaitMessage("STATUS=");
        if (rep == 0) {
            QThread::msleep(300);
            figures.idlePeakKb = peakKbOf(program.processId());
        }
        if (backlog)
            figures.backlogPeakKb = peakKbOf(program.processId());
        // Asks the program to end, where realProgram() kills it. The socket stays open until the
        // process has gone, so its last messages still have a receiver.
        program.terminate();
        program.waitForFinished();
        ::close(fd);
        bench::removeTree(dir);
    }
    figures.startupSeconds = median(times);
    return figures;
}

} // namespace

// Sets up a temporary base folder and the picture pool, then runs either one measurement chosen by
// an option or all of them in turn. The exit code is 0 when every target that was measured is met
// and 1 when one is missed; the profiling options judge nothing and give 0.
int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform as it is constructed. A value set by
    // the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption sizesOpt("sizes", "Pictures per stream to measure.", "list",
                                      "15,1000,10000");
    const QCommandLineOption onlyOpt("only", "Run only the program's update, for profiling.");
    const QCommandLineOption floorOpt("only-floor", "Run only the floor, for profiling.");
    const QCommandLineOption recentOpt("recent",
                                       "With --only or --only-floor: pictures under a minute old.");
    const QCommandLineOption retentionOpt(
        "retention", "Measure only keeping Older bounded (lays out 3.8 million links).");
    const QCommandLineOption dirOpt("dir", "Where to lay out the data (a disk, not tmpfs).", "dir",
                                    QDir::tempPath());
    const QCommandLineOption uploadsOpt("uploads", "Measure only what the uploads see.");
    const QCommandLineOption ratiosOpt("ratios",
                                       "Measure only the update against the floor and the others.");
    cli.addOptions(
        {sizesOpt, dirOpt, onlyOpt, floorOpt, recentOpt, retentionOpt, uploadsOpt, ratiosOpt});
    cli.process(app);

    // Removes the folder and what is left in it when main() returns. Declared before the pool and
    // the Bench, it is destroyed after them.
    QTemporaryDir tmp(cli.value(dirOpt) + "/tq-bench-XXXXXX");
    const QByteArray base = QFile::encodeName(tmp.path()) + "/";
    const bench::PicturePool pool(base + "pool/", 48, 300 * 1024);
    // Added to the current pictures' size to give the bytes an update needs to write. It affects
    // only a printed column, not a verdict.
    const qint64 pageBytes = 2500;
    std::printf("14 streams; current pictures %lld KB in all; data in %s\n\n",
                pool.newestBytes() / 1024, base.constData());
    if (cli.isSet(retentionOpt))
        return bench::retentionBench(base, pool) ? 0 : 1;
    Bench b(base, pool);
    // With both options set, the program's update is the one that runs.
    if (cli.isSet(onlyOpt) || cli.isSet(floorOpt)) {
        const bench::Age age = cli.isSet(recentOpt) ? bench::Age::Recent : bench::Age::Settled;
        for (const QString& size : cli.value(sizesOpt).split(','))
            std::printf("%s: %.1f ms\n", qPrintable(size),
                        (cli.isSet(onlyOpt)
                             ? b.program(size.toInt(), age)
                             : b.direct(size.toInt(), bench::kStreams, bench::Sweep::Rename, age))
                                .seconds *
                            1e3);
        return 0;
    }

    if (cli.isSet(uploadsOpt)) {
        bool met = true;
        uploadFigures(base, met);
        return met ? 0 : 1;
    }

    // Memory at idle after start-up.
    qint64 idlePeakKb = 0;
    {
        const QByteArray dir = base + "idle/";
        const bench::Workspace w = bench::layOut(pool, dir, 15);
        {
            Program p(dir, w, bench::kStreams);
            // Read here, before the table's larger runs, because the process's peak cannot go down
            // again afterwards.
            idlePeakKb = peakKb();
        }
        bench::removeTree(dir);
    }

    bool allMet = true;
    // The header's widths are repeated in the two row formats further down, so the three must
    // change together.
    const char* columns = "%-10s %10s %10s %8s %8s %15s %8s %10s %8s %9s %9s\n";
    std::printf(columns, "pictures", "update ms", "floor ms", "update/", "CPU", "copy+delete ms",
                "c+d/", "shell ms", "shell/", "written/", "written/");
    std::printf(columns, "/stream", "", "", "floor", "u./floor", "", "update", "", "update",
                "needed", "floor's");
    // Each size with day-old pictures; a normal update's size also with
    // pictures under a minute old, as updates after each arrival see them.
    struct Case {
        int perStream;
        bench::Age age;
    };
    std::vector<Case> cases;
    // The default list gives four cases: 15 settled, 15 recent, 1000 settled and 10000 settled.
    for (const QString& size : cli.value(sizesOpt).split(',')) {
        cases.push_back({size.toInt(), bench::Age::Settled});
        if (size.toInt() <= 100)
            cases.push_back({size.toInt(), bench::Age::Recent});
    }
    for (const Case& c : cases) {
        const int n = c.perStream;
        const bool recent = c.age == bench::Age::Recent;
        // Small sizes are quick and vary more, so they get more runs: 9 for 15 pictures, 7 for
        // 1000, 5 for 10000. The counts are odd, so each median is a value really measured.
        const int reps = n <= 100 ? 9 : n <= 1000 ? 7 : 5;
        std::vector<double> prog, flo, cad, sh, paired, pairedCpu;
        qint64 written = 0, floorWritten = 0;
        // Copy-and-delete writes every older picture again: past 1,000 a
        // stream it is measured on one stream and multiplied by 14.
        const int cadStreams = n > 1000 ? 1 : bench::kStreams;
        for (int r = 0; r < reps; ++r) {
            // Which of the two comes first alternates: what the run before
            // left to the file system (a journal to write back after a
            // layout or removal of 140,000 files) falls on each alike.
            Run p, f;
            if (r % 2 == 0) {
                p = b.program(n, c.age);
                f = b.direct(n, bench::kStreams, bench::Sweep::Rename, c.age);
            } else {
                f = b.direct(n, bench::kStreams, bench::Sweep::Rename, c.age);
                p = b.program(n, c.age);
            }
            prog.push_back(p.seconds);
            // The largest count of the runs is kept, for the program and the floor alike, since
            // write-back can make a single count come out low.
            written = std::max(written, p.written);
            flo.push_back(f.seconds);
            floorWritten = std::max(floorWritten, f.written);
            // The others do the same whatever the pictures' age.
            if (!recent) {
                // One stream taking 0.5 s counts as 0.5 * 14 / 1 = 7 s; with all 14 streams
                // measured, the factor is 14 / 14 and changes nothing.
                cad.push_back(b.direct(n, cadStreams, bench::Sweep::CopyAndDelete).seconds *
                              bench::kStreams / cadStreams);
                sh.push_back(b.shell(n).seconds);
            }
            // Each update beside the floor run next to it: what the machine
            // was doing meanwhile weighs on both alike.
            paired.push_back(p.seconds / f.seconds);
            pairedCpu.push_back(p.cpu / f.cpu);
            // Progress goes to stderr so that the table on stdout stays in one piece.
            std::fprintf(stderr,
                         "%d a stream%s, run %d: update %.1f ms (CPU %.1f), floor %.1f ms (CPU "
                         "%.1f)\n",
                         n, recent ? " (recent)" : "", r + 1, p.seconds * 1e3, p.cpu * 1e3,
                         f.seconds * 1e3, f.cpu * 1e3);
        }
        // R is the median of the paired ratios and need not equal P / F. Updates of 2, 3 and 10
        // against floors of 2, 1 and 5 give ratios 1, 3 and 2, so R is 2, while P / F is 3 / 2 =
        // 1.5.
        const double P = median(prog), F = median(flo), R = median(paired), RC = median(pairedCpu);
        const double needed = double(pool.newestBytes() + pageBytes);
        const QByteArray label = QByteArray::number(n) + (recent ? " recent" : "");
        // Recent cases leave the other methods' columns blank: `cad` and `sh` are empty then, and
        // median() must not be given an empty vector.
        if (recent) {
            std::printf("%-10s %10.1f %10.1f %8.2f %8.2f %15s %8s %10s %8s %9.2f %9.2f\n",
                        label.constData(), P * 1e3, F * 1e3, R, RC, "", "", "", "",
                        double(written) / needed, double(written) / double(floorWritten));
        } else {
            const double C = median(cad), S = median(sh);
            // The time takes 14 places and the star or space one more, which together fill the
            // header's column of 15.
            std::printf("%-10s %10.1f %10.1f %8.2f %8.2f %14.1f%s %8.1f %10.1f %8.1f %9.2f %9.2f\n",
                        label.constData(), P * 1e3, F * 1e3, R, RC, C * 1e3,
                        cadStreams == 1 ? "*" : " ", C / P, S * 1e3, S / P,
                        double(written) / needed, double(written) / double(floorWritten));
        }
        // Small updates get the wider margin: 1.5 times the floor up to 100 pictures a stream,
        // 1.25 beyond that.
        const double aim = n <= 100 ? 1.5 : 1.25;
        const bool withinFloor = R <= aim && RC <= aim,
                   fewBytes = double(written) <= double(floorWritten) * 1.25;
        verdict(withinFloor,
                QStringLiteral("update within %1x the floor, in time and in CPU").arg(aim),
                QStringLiteral("each move asks the watch on open files before and after it"));
        // The renames dirty the folders' directory blocks, which the kernel
        // counts as written by the process: the floor's renames write as much,
        // give or take what write-back happens to count (up to a tenth seen).
        // A picture written again would be 14 times a stream's.
        verdict(fewBytes, QStringLiteral("bytes written at most the floor's + 25%"));
        // Starts as true so that a recent case, which has no other methods to beat, does not count
        // as missed.
        bool faster = true;
        if (!recent) {
            faster = P < median(cad) && P < median(sh);
            verdict(faster, QStringLiteral("faster than copy+delete and the shell pipeline"));
        }
        allMet = allMet && withinFloor && fewBytes && faster;
    }
    std::printf("  * measured on one stream, times 14; update/floor is the median of each "
                "update against the floor run right after it, in time and in CPU\n");
    {
        std::vector<double> tidy;
        for (int r = 0; r < 5; ++r)
            tidy.push_back(b.tidy().seconds);
        std::vector<double> warm;
        for (int r = 0; r < 5; ++r)
            warm.push_back(b.warm().seconds);
        std::printf("the first update of a run also clears what a crash left in the folders it "
                    "writes: %.1f ms, and starts watching the stream folders: %.1f ms "
                    "(medians of 5)\n\n",
                    median(tidy) * 1e3, median(warm) * 1e3);
    }
    // The exit code here covers the table's verdicts alone.
    if (cli.isSet(ratiosOpt))
        return allMet ? 0 : 1;

    // Memory after a backlog update, and from update to update.
    const qint64 backlogBefore = peakKb();
    {
        const QByteArray dir = base + "mem/";
        const bench::Workspace w = bench::layOut(pool, dir, 1000);
        bench::settle();
        auto p = std::make_unique<Program>(dir, w, bench::kStreams);
        // This update moves the backlog. The one after it is the baseline for growth, so the
        // memory used for the backlog is not mistaken for a leak.
        p->updateNow();
        const qint64 afterBacklog = peakKb();
        p->updateNow();
        const qint64 first = rssKb();
        // Together with the baseline update this makes 1,000 updates between which the memory is
        // compared.
        for (int i = 0; i < 999; ++i)
            p->updateNow();
        const qint64 last = rssKb();
        // Ends the program before its folder is removed below.
        p.reset();
        // The peak belongs to the whole process, table runs included. If it equals the peak
        // before, this update needed no more memory than something earlier did.
        std::printf("in this process: peak %lld KB at idle after start-up, %lld KB after a "
                    "1,000-a-stream update "
                    "(peak before it %lld KB)\n",
                    idlePeakKb, afterBacklog, backlogBefore);
        std::printf("memory over 1,000 updates: %lld KB after the first, %lld KB after the last\n",
                    first, last);
        // Memory that shrinks gives a negative difference and passes too.
        const bool flat = last - first <= 512;
        verdict(flat, QStringLiteral("no growth of memory from update to update (512 KB slack)"));
        allMet = allMet && flat;
        bench::removeTree(dir);
    }
    {
        const double gapMs = longestGapMs(base, pool, 10000);
        std::printf("longest wait of the window's event loop while a 10,000-a-stream update runs: "
                    "%.1f ms\n",
                    gapMs);
        const bool answers = gapMs <= 50;
        verdict(answers, QStringLiteral("the window answers within 50 ms during an update"));
        allMet = allMet && answers;
    }
    uploadFigures(base, allMet);
    const RealProgram real = realProgram(base, pool);
    if (real.startupSeconds >= 0)
        std::printf(
            "the program itself (Xvfb): start-up to the first shown window %.0f ms (median of "
            "5); peak memory %lld KB at idle, %lld KB after a 10,000-a-stream update\n",
            real.startupSeconds * 1e3, real.idlePeakKb, real.backlogPeakKb);
    else
        std::printf("start-up time and the program's own memory: need Xvfb and xdotool\n");
    const RealProgram service = realService(base, pool);
    std::printf("the service (no display): start-up to READY=1 %.0f ms (median of 5); peak memory "
                "%lld KB at idle, %lld KB after a 10,000-a-stream update\n",
                service.startupSeconds * 1e3, service.idlePeakKb, service.backlogPeakKb);
    // Without the window program's figures there is nothing to compare the service with, so no
    // verdict is given.
    if (real.startupSeconds >= 0) {
        // Multiplying comes before dividing because these are integers: 50000 * 6 / 10 is 30000,
        // while 6 / 10 alone would be 0.
        const bool lean = service.idlePeakKb <= real.idlePeakKb * 6 / 10 &&
                          service.backlogPeakKb <= real.backlogPeakKb * 6 / 10;
        verdict(lean,
                QStringLiteral("the service needs at most 60 % of the window program's memory"));
        allMet = allMet && lean;
    }
    // Skips a peak that was not measured, which is -1.
    if (real.backlogPeakKb > 0) {
        const bool small = real.backlogPeakKb <= 35 * 1024;
        verdict(small,
                QStringLiteral("the window program at most 35 MB after a 10,000-a-stream update"));
        allMet = allMet && small;
    }
    return allMet ? 0 : 1;
}
