/*
 * Times what keeping the Older folders within bounds costs, by running whole updates on generated
 * workspaces. Each workspace gets its own settings file, and an Updater carries the update state
 * from one run to the next while it counts deletions from the log lines. The first part alternates
 * updates with and without the [Older] keys on twin workspaces; the second times find -delete and
 * then the program on folders filled from the same pool of old pictures. A failed setup step ends
 * the process, while a missed target only turns the result false.
 */
#include "retention_bench.h"

#include "core/paths.h"
#include "core/update_context.h"
#include "engine/update.h"
#include "platform/clock.h"
#include "settings/load_settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int kNothingDuePerOlder = 100'000;
constexpr int kDueInAll = 1'000'000;
constexpr int kDaysToKeep = 3;

void fatalUnless(bool ok, const QByteArray& what) {
    if (!ok)
        qFatal("%s", what.constData());
}

// `count` hard links to the files of `sources` in turn, named from `prefix`.
void linkInto(const QByteArray& folder, const std::vector<QByteArray>& sources, int count,
              const QByteArray& prefix) {
    // Sources are used in rotation, so the list must not be empty: with 3 sources, link 4 points
    // to sources[1]. Hard links store no picture data again, but they share one file time, and
    // they need source and folder on the same file system.
    for (int i = 0; i < count; ++i) {
        const QByteArray name = folder + prefix + QByteArray::number(i) + ".jpg";
        fatalUnless(::link(sources[size_t(i) % sources.size()].constData(), name.constData()) == 0,
                    "cannot link " + name);
    }
}

// The settings file beside a program folder, [Older] as given.
tq::Settings settingsFor(const QByteArray& dir, const Workspace& w, const QByteArray& older) {
    QDir().mkpath(QString::fromUtf8(dir + "bin"));
    QByteArray ini = "[Misc]\r\nHow many images=" + QByteArray::number(kStreams) +
                     "\r\n[Destinations]\r\nFull drive path and name for output file=" + w.page() +
                     "\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + w.streams +
                     "\r\n";
    // Keys count from 1, and each path is stored without the root, which has its own key above.
    for (int i = 0; i < kStreams; ++i)
        ini +=
            "Path  " + QByteArray::number(i + 1) + "=" + w.stream(i).mid(w.streams.size()) + "\r\n";
    ini += older;
    QFile f(QString::fromUtf8(dir + "bin/QM57ini.txt"));
    // A short write counts as a failure too, so no measurement runs on a truncated settings file.
    fatalUnless(f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size(), "cannot write ini");
    f.close();
    tq::SystemClock clock;
    return tq::loadSettings(dir + "bin/", clock, tq::RegionalSettings{});
}

// Settings and state of one simulated program. The state must survive between runs, since the
// first update does work that later ones build on.
struct Updater {
    tq::Settings settings;
    tq::UpdateState state;
    tq::SystemClock clock;
    // Sum over all runs so far, read from the log lines: ": deleted 250 old pictures" adds 250.
    int deleted{0};
    // One update as the window's worker runs it; its time in ms.
    double run() {
        tq::UpdateContext ctx(clock, [this](const QString& line) {
            static const QRegularExpression count(QStringLiteral(": deleted (\\d+) old pictures"));
            const auto m = count.match(line);
            if (m.hasMatch())
                deleted += m.captured(1).toInt();
            else
                std::fprintf(stderr, "line: %s\n", qPrintable(line));
        });
        QElapsedTimer t;
        t.start();
        // The old state is moved in and replaced by the one returned, so each run continues from
        // the last.
        state = tq::runUpdate(settings, std::move(state), tq::RegionalSettings{}, ctx).state;
        return double(t.nsecsElapsed()) / 1e6;
    }
};

// Works on a copy, so the caller's order stays. The list must not be empty; with an even count it
// takes the upper middle value, so 60 timings give the 31st smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Only prints; the caller has to fold the outcome into its own result.
void verdict(bool met, const char* target) {
    std::printf("  %s %s\n", met ? "MET   " : "MISSED", target);
}

// Files whose last write is days old, for the pictures due.
std::vector<QByteArray> duePool(const QByteArray& dir, const PicturePool& pool) {
    QDir().mkpath(QString::fromUtf8(dir));
    std::vector<QByteArray> files;
    const std::time_t now = std::time(nullptr);
    for (size_t i = 0; i < pool.older().size(); ++i) {
        // Real copies, not links, because setting a time on a link would change the pool's own
        // file as well.
        files.push_back(dir + "due" + QByteArray::number(qulonglong(i)) + ".jpg");
        fatalUnless(
            QFile::copy(QString::fromUtf8(pool.older()[i]), QString::fromUtf8(files.back())),
            "cannot copy " + files.back());
        // Ten days back, a week past the limit, and an hour older for each further file: file 5 is
        // 10 days and 5 hours old. Every one is clearly due.
        const std::time_t t = now - (kDaysToKeep + 7) * 86400 - std::time_t(i) * 3600;
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        fatalUnless(::utimensat(AT_FDCWD, files.back().constData(), times, 0) == 0, "utimensat");
    }
    return files;
}

Workspace layOutDue(const PicturePool& pool, const std::vector<QByteArray>& due,
                    const QByteArray& dir) {
    const Workspace w = layOut(pool, dir, 1);
    // The first streams take one picture more when the total does not divide evenly, so the sum is
    // exact: 14 streams would get 71,428 each and the first 8 one more. The sync afterwards keeps
    // the writing of these links out of the timed part.
    for (int s = 0; s < kStreams; ++s)
        linkInto(w.stream(s) + "Older/", due,
                 kDueInAll / kStreams + (s < kDueInAll % kStreams ? 1 : 0), "DUE_");
    ::sync();
    return w;
}

} // namespace

bool retentionBench(const QByteArray& base, const PicturePool& pool) {
    bool allMet = true;
    // Limits wide enough that nothing falls due, so retention does its checking without deleting.
    const QByteArray olderKeys = "[Older]\r\nDays to keep=3650\r\nMegabytes to keep per "
                                 "stream=100000000\r\nMegabytes to keep free=1\r\n";

    // 1. Nothing due, 100,000 pictures in each Older: retention on against
    // off, on two like workspaces, update for update in turn so that the
    // load of the machine falls on both alike.
    {
        const QByteArray dirOff = base + "idle-off/", dirOn = base + "idle-on/";
        const Workspace wOff = layOut(pool, dirOff, 1), wOn = layOut(pool, dirOn, 1);
        for (int s = 0; s < kStreams; ++s) {
            linkInto(wOff.stream(s) + "Older/", pool.older(), kNothingDuePerOlder, "OLD_");
            linkInto(wOn.stream(s) + "Older/", pool.older(), kNothingDuePerOlder, "OLD_");
        }
        ::sync();
        Updater off{settingsFor(dirOff, wOff, {}), {}, {}, 0};
        Updater on{settingsFor(dirOn, wOn, olderKeys), {}, {}, 0};
        off.state.currentFolder = on.state.currentFolder = tq::startFolder();
        // Each update sweeps one new picture a stream into Older, newer than
        // all there, as a camera between two updates would bring.
        const std::time_t start = std::time(nullptr);
        // Numbers the arrivals; it goes into their file names and their times.
        int fresh = 0;
        const auto arrive = [&] {
            const QByteArray file = base + "arrival" + QByteArray::number(fresh) + ".jpg";
            fatalUnless(
                QFile::copy(QString::fromUtf8(pool.older().front()), QString::fromUtf8(file)),
                "cannot copy " + file);
            // One second later per arrival, counted from a fixed start, so the order holds however
            // fast the updates run.
            const std::time_t t = start + fresh;
            const struct timespec times[2] = {{t, 0}, {t, 0}};
            fatalUnless(::utimensat(AT_FDCWD, file.constData(), times, 0) == 0, "utimensat");
            // Both workspaces get links to the same file, so their updates have the same work.
            for (const Workspace* w : {&wOff, &wOn})
                for (int s = 0; s < kStreams; ++s)
                    linkInto(w->stream(s), {file}, 1, "NEW_" + QByteArray::number(fresh) + "_");
            ++fresh;
        };
        // The first update of each side stays out of the medians, as it includes the one-time
        // listing.
        arrive();
        off.run();
        const double firstListingMs = on.run(); // lists every Older
        std::vector<double> offMs, onMs;
        for (int i = 0; i < 60; ++i) {
            arrive();
            // The side that goes first changes every round, so neither gains steadily from what
            // the other has left in the caches.
            if (i % 2 == 0) {
                offMs.push_back(off.run());
                onMs.push_back(on.run());
            } else {
                onMs.push_back(on.run());
                offMs.push_back(off.run());
            }
        }
        const double offMedian = median(offMs), onMedian = median(onMs);
        std::printf("nothing due, %d pictures in each of %d Older folders:\n", kNothingDuePerOlder,
                    kStreams);
        std::printf("  update %.2f ms without retention, %.2f ms with it (%+.1f %%; medians of "
                    "60); listing every Older at the first update: %.0f ms\n",
                    offMedian, onMedian, (onMedian / offMedian - 1) * 100, firstListingMs);
        // With 20 ms as the median without retention, up to 22 ms passes.
        const bool cheap = onMedian <= offMedian * 1.10;
        verdict(cheap, "an update costs at most 10 % more with retention on");
        // Any deletion would mean that the timings above include work this part must not contain.
        fatalUnless(on.deleted == 0, "deleted pictures that were not due");
        allMet = allMet && cheap;
        removeTree(dirOff);
        removeTree(dirOn);
    }

    // 2. Catching up on 1,000,000 due pictures, against find -delete.
    {
        const std::vector<QByteArray> due = duePool(base + "due-pool/", pool);
        const QByteArray findDir = base + "due-find/";
        const Workspace wf = layOutDue(pool, due, findDir);
        QElapsedTimer t;
        t.start();
        for (int s = 0; s < kStreams; ++s) {
            // find counts whole days, so +3 takes files at least 4 days old; the due ones, at 10
            // days or more, all match.
            const int rc = QProcess::execute(
                "find", {QString::fromUtf8(wf.stream(s) + "Older"), "-name", "*.jpg", "-mtime",
                         QStringLiteral("+%1").arg(kDaysToKeep), "-delete"});
            fatalUnless(rc == 0, "find failed");
        }
        const double findSeconds = double(t.nsecsElapsed()) / 1e9;
        // Gone before the program's folders are laid out, so the two never fill the disk together.
        removeTree(findDir);

        const QByteArray dir = base + "due-program/";
        const Workspace w = layOutDue(pool, due, dir);
        Updater up{
            settingsFor(dir, w,
                        "[Older]\r\nDays to keep=" + QByteArray::number(kDaysToKeep) + "\r\n"),
            {},
            {},
            0};
        up.state.currentFolder = tq::startFolder();
        double longestMs = 0, totalMs = 0;
        int updates = 0;
        // The cap on updates ends the loop even if the deletions stall before the total is
        // reached.
        while (up.deleted < kDueInAll && updates < 1000) {
            const double ms = up.run();
            longestMs = std::max(longestMs, ms);
            totalMs += ms;
            ++updates;
        }
        const double findRate = kDueInAll / findSeconds;
        // Uses the deletions really made and the time of the updates alone: 1,000,000 in 20 s give
        // 50,000 a second.
        const double ownRate = up.deleted / (totalMs / 1e3);
        std::printf("catching up on %d due pictures in %d Older folders:\n", kDueInAll, kStreams);
        std::printf("  find -delete: %.1f s, %.0f deletions/s; the program: %d deleted in %d "
                    "updates, %.1f s, %.0f deletions/s (%.2f x find); longest update %.0f ms\n",
                    findSeconds, findRate, up.deleted, updates, totalMs / 1e3, ownRate,
                    ownRate / findRate, longestMs);
        const bool fast = ownRate >= findRate;
        verdict(up.deleted == kDueInAll, "every due picture deleted");
        verdict(fast, "deletions per second at least those of find -delete");
        // The count must match exactly, so deleting more than was due fails as well.
        allMet = allMet && fast && up.deleted == kDueInAll;
        removeTree(dir);
        removeTree(base + "due-pool/");
    }
    return allMet;
}

} // namespace bench
