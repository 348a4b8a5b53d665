/*
 * Deletes the oldest pictures of the streams by three rules in turn: age, total size and free
 * space. apply() brings the attached indexes up to date, picks one stream for each folder and runs
 * the rules, each working on what the one before left. One Sweep serves the whole call, so its
 * limits on deletions and time are shared by all streams and rules. The tallies it fills feed the
 * messages at the end, where m_told remembers across updates what was already said.
 */
#include "retention/retention.h"
#include "core/date_texts.h"
#include "core/date_time.h"
#include "core/update_context.h"
#include "platform/clock.h"
#include "platform/free_space.h"
#include "settings/retention_settings.h"

#include <QElapsedTimer>
#include <limits>
#include <map>
#include <vector>

namespace tq {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Deleting that goes on is summed up at most this often.
constexpr std::int64_t kSumUpSeconds = 3'600;
// No file time is earlier (1677, in nanoseconds since 1970): a cutoff before
// it leaves nothing due.
constexpr std::int64_t kEarliestSeconds = std::numeric_limits<std::int64_t>::min() / kNsPerSecond;

// One stream's result in this update. `failure` holds only the first reason, as one line tells of
// all its failures.
struct Tally {
    int deleted{0};
    std::int64_t bytes{0};
    int failed{0};
    QString failure;
};

// One update's deleting: the shared budget and what each stream lost.
class Sweep {
  public:
    // The clock starts here, and apply() makes the Sweep after listing, so listing takes nothing
    // from the time allowed.
    Sweep(const RetentionBudget& budget) : m_budget(budget) { m_clock.start(); }

    // Asked between deletions, so one slow removal can run past the time.
    bool spent() const {
        return m_deletions >= m_budget.maxDeletions ||
               m_clock.elapsed() >= m_budget.maxMilliseconds;
    }

    // Deletes picture `i` of `index` unless it changed; false when it stays.
    bool remove(OlderIndex& index, std::size_t i, Tally& tally) {
        // Counted before the outcome is known: failed attempts use up the budget too, so a folder
        // that refuses every deletion still comes to an end.
        ++m_deletions;
        const fs::FileFacts facts = index.facts(i);
        const auto outcome = index.folder().removeIfUnchanged(index.name(i), facts);
        if (!outcome) {
            index.markFailed(i);
            if (tally.failed++ == 0)
                tally.failure = outcome.failure().reason;
            return false;
        }
        index.drop(i);
        // Dropped above but not tallied, as this sweep did not delete it. A picture that only
        // changed comes back with the new listing.
        if (*outcome == fs::PictureFolder::Removal::GoneOrChanged) {
            // Someone else was at work in there: trust nothing known.
            index.forget();
            return false;
        }
        ++tally.deleted;
        tally.bytes += facts.bytes;
        return true;
    }

  private:
    RetentionBudget m_budget;
    QElapsedTimer m_clock;
    int m_deletions{0};
};

// Steps over pictures that failed earlier in this update, so that a later rule does not try them
// again.
std::size_t firstToTry(const OlderIndex& index, std::size_t from) {
    std::size_t i = from;
    while (i < index.end() && index.failed(i))
        i = index.next(i);
    return i;
}

// As the walk is oldest first, the first picture not before the cutoff ends it; one exactly at the
// cutoff stays.
void byAge(OlderIndex& index, std::int64_t cutoffNs, Sweep& sweep, Tally& tally) {
    for (std::size_t i = firstToTry(index, index.first());
         i < index.end() && index.facts(i).mtimeNs < cutoffNs && !sweep.spent();
         i = firstToTry(index, index.next(i)))
        sweep.remove(index, i, tally);
}

// bytes() shrinks with each drop: at 105 MB, with a limit of 100 and pictures of 2 MB, three go
// and 99 remain. A picture that cannot be deleted still counts, so newer ones go in its place.
void bySize(OlderIndex& index, std::int64_t limit, Sweep& sweep, Tally& tally) {
    for (std::size_t i = firstToTry(index, index.first());
         i < index.end() && index.bytes() > limit && !sweep.spent();
         i = firstToTry(index, index.next(i)))
        sweep.remove(index, i, tally);
}

// The oldest pictures of all the folders on one file system, oldest first
// across them, until it has `wanted` bytes free.
void byFreeSpace(const std::vector<int>& streams, std::array<OlderIndex, kMaxStreams>& indexes,
                 std::uint64_t wanted, const FreeSpaceProbe& probe, Sweep& sweep,
                 std::array<Tally, kMaxStreams>& tallies, UpdateContext& ctx) {
    const QByteArray& where = indexes[size_t(streams.front())].path();
    auto free = probe(where);
    if (!free) {
        ctx.post(free.failure().message + QStringLiteral(": ") + free.failure().reason);
        return;
    }
    std::uint64_t available = *free;
    std::vector<std::size_t> cursor;
    for (int s : streams)
        cursor.push_back(firstToTry(indexes[size_t(s)], indexes[size_t(s)].first()));
    std::uint64_t freedSinceProbe = 0;
    while (available + freedSinceProbe < wanted && !sweep.spent()) {
        int oldest = -1;
        // Merges the streams by their cursors, each at its oldest picture still to try. On equal
        // times the stream earlier in the list wins.
        for (std::size_t k = 0; k < streams.size(); ++k) {
            const OlderIndex& index = indexes[size_t(streams[k])];
            if (cursor[k] < index.end() &&
                (oldest < 0 ||
                 index.facts(cursor[k]).mtimeNs < indexes[size_t(streams[size_t(oldest)])]
                                                      .facts(cursor[size_t(oldest)])
                                                      .mtimeNs))
                oldest = int(k);
        }
        if (oldest < 0)
            return; // nothing left to delete
        const std::size_t k = size_t(oldest);
        OlderIndex& index = indexes[size_t(streams[k])];
        const std::size_t i = cursor[k];
        const std::int64_t bytes = index.facts(i).bytes;
        if (sweep.remove(index, i, tallies[size_t(streams[k])]))
            freedSinceProbe += std::uint64_t(bytes);
        cursor[k] = firstToTry(index, index.next(i));
        if (available + freedSinceProbe >= wanted) {
            // Sizes only estimate what a deletion frees (hard links free
            // nothing): ask the file system before stopping.
            free = probe(where);
            if (!free)
                return;
            // With 1,000 MB wanted and 990 free, three pictures of 4 MB bring the estimate to
            // 1,002. If the probe then says 994, deleting goes on from there with nothing
            // estimated.
            available = *free;
            freedSinceProbe = 0;
        }
    }
}

QString megabytesText(std::int64_t bytes) {
    return QString::number(double(bytes) / double(kBytesPerMegabyte), 'f', 1);
}

// "1 old picture", "2 old pictures".
QString oldPicturesText(std::int64_t count) {
    return count == 1 ? QStringLiteral("1 old picture")
                      : QStringLiteral("%1 old pictures").arg(count);
}

// Uses the offset in force at that moment, not today's, so a picture from before a clock change
// shows its own local time.
QString localTimeText(std::int64_t utc, const Clock& clock, const RegionalSettings& regional) {
    return defaultDateTimeText(dateTimeFromLocalSeconds(utc + clock.utcOffsetAt(utc)), regional);
}

QString oldestLeftText(const OlderIndex& index, const Clock& clock,
                       const RegionalSettings& regional) {
    // first() does not skip failed pictures, so the oldest left may be one that could not be
    // deleted.
    const std::size_t i = index.first();
    if (i >= index.end())
        return QStringLiteral("none is left");
    const std::int64_t utc = wholeSecondsOf(utcFromNs(index.facts(i).mtimeNs));
    return QStringLiteral("the oldest left is from ") + localTimeText(utc, clock, regional);
}

} // namespace

Retention::Retention() : Retention(fs::availableBytes) {}

Retention::Retention(FreeSpaceProbe freeSpace, RetentionBudget budget)
    : m_freeSpace(std::move(freeSpace)), m_budget(budget) {}

void Retention::apply(OlderIndexes& indexes, const RetentionSettings& rules, int streams,
                      std::int64_t startedUtc, const RegionalSettings& regional,
                      UpdateContext& ctx) {
    std::vector<int> inUse;
    for (int s = 0; s < streams && s < kMaxStreams; ++s) {
        OlderIndex& index = indexes[size_t(s)];
        if (!index.attached())
            continue;
        bool twice = false; // two streams on one folder: it counts once
        // The first stream listed on a folder stands for it; otherwise two indexes would delete
        // from the same folder, each counting the same bytes.
        for (int t : inUse)
            twice = twice || indexes[size_t(t)].path() == index.path();
        if (twice)
            continue;
        ctx.reach(index.path());
        if (const Status listed = index.bringUpToDate(); !listed) {
            ctx.post(QStringLiteral("Stream %1: %2: %3")
                         .arg(s + 1)
                         .arg(listed.failure().message, listed.failure().reason));
            continue;
        }
        inUse.push_back(s);
    }

    Sweep sweep(m_budget);
    std::array<Tally, kMaxStreams> tallies{};
    const std::int64_t cutoffUtc = startedUtc - rules.daysToKeep * kSecondsPerDay;
    // Starting at 1,700,000,000 with 30 days to keep, the cutoff is 2,592,000 seconds earlier,
    // 1,697,408,000. The lower bound also keeps the product below from overflowing.
    if (rules.daysToKeep > 0 && cutoffUtc > kEarliestSeconds) {
        const std::int64_t cutoffNs = cutoffUtc * kNsPerSecond;
        for (int s : inUse) {
            ctx.reach(indexes[size_t(s)].path());
            byAge(indexes[size_t(s)], cutoffNs, sweep, tallies[size_t(s)]);
        }
    }
    if (rules.megabytesPerStream > 0) {
        const std::int64_t limit = rules.megabytesPerStream * kBytesPerMegabyte;
        for (int s : inUse) {
            ctx.reach(indexes[size_t(s)].path());
            bySize(indexes[size_t(s)], limit, sweep, tallies[size_t(s)]);
        }
    }
    if (rules.megabytesFree > 0) {
        std::map<std::uint64_t, std::vector<int>> byFileSystem;
        // Folders on one device draw on the same free space, so they are treated as one group. No
        // group is empty, which the calls of front() rely on.
        for (int s : inUse)
            byFileSystem[indexes[size_t(s)].device()].push_back(s);
        for (const auto& [device, group] : byFileSystem) {
            ctx.reach(indexes[size_t(group.front())].path());
            byFreeSpace(group, indexes, std::uint64_t(rules.megabytesFree * kBytesPerMegabyte),
                        m_freeSpace, sweep, tallies, ctx);
        }
    }

    for (int s : inUse) {
        const Tally& t = tallies[size_t(s)];
        const OlderIndex& index = indexes[size_t(s)];
        const QString folder = QString::fromUtf8(index.path().chopped(1)); // no separator
        Told& told = m_told[size_t(s)];
        // A stream that now has another folder starts anew: counts from the old one must not be
        // told under the new name.
        if (told.folder != index.path()) {
            told = Told{};
            told.folder = index.path();
        }
        const auto deletedText = [&](std::int64_t count, std::int64_t bytes) {
            return QStringLiteral("Stream %1: deleted %2 (%3 MB) from %4")
                .arg(s + 1)
                .arg(oldPicturesText(count), megabytesText(bytes), folder);
        };
        const QString oldestLeft = oldestLeftText(index, ctx.clock(), regional);
        // What went on being deleted since the last line.
        const auto sumUp = [&] {
            if (told.untold == 0)
                return;
            ctx.note(deletedText(told.untold, told.untoldBytes) + QStringLiteral(" since ") +
                     localTimeText(told.toldUtc, ctx.clock(), regional) + QStringLiteral("; ") +
                     oldestLeft);
            told.toldUtc = startedUtc;
            told.untold = 0;
            told.untoldBytes = 0;
        };
        if (t.deleted > 0) {
            // Deletions at 10:00 after a quiet hour get a line at once. Then 3 at 10:20 and 2 at
            // 11:00 are only added up, and at 11:00, an hour after that line, the summary tells of
            // 5 since 10:00.
            const bool goingOn =
                told.lastDeletedUtc && startedUtc - *told.lastDeletedUtc < kSumUpSeconds;
            told.lastDeletedUtc = startedUtc;
            if (goingOn) {
                told.untold += t.deleted;
                told.untoldBytes += t.bytes;
            } else {
                // Tells first what is pending from before the pause, such as deletions at 10:50
                // when the next come at 11:55.
                sumUp();
                ctx.note(deletedText(t.deleted, t.bytes) + QStringLiteral("; ") + oldestLeft);
                // Set here as well, since sumUp() returns early when nothing is pending.
                told.toldUtc = startedUtc;
            }
        }
        // Stands outside the branch above, so that pending counts are told even when this update
        // deleted nothing.
        if (startedUtc - told.toldUtc >= kSumUpSeconds)
            sumUp();
        if (t.failed > 0 && t.failure != told.failure)
            ctx.post(QStringLiteral("Stream %1: %2 in %3 could not be deleted: %4")
                         .arg(s + 1)
                         .arg(oldPicturesText(t.failed), folder, t.failure));
        // An update without failures clears the reason, so the same one is told again if it comes
        // back.
        told.failure = t.failed > 0 ? t.failure : QString();
    }
    // Comes after the messages: detach() empties a forgotten index, whose stream would then be
    // said to have no picture left. It also closes the folders of streams skipped above.
    detachAll(indexes);
}

} // namespace tq
