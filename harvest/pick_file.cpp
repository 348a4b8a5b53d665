#include "harvest/pick_file.h"
#include "core/constants.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/once_notices.h"
#include "harvest/stamps.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "retention/older_index.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace tq {
namespace {

// A camera with a wrong clock must not pin its stream for good.
constexpr std::int64_t kMostSecondsAhead = 24 * 60 * 60;
// An upload creates its file before the first bytes arrive, and one sent
// again over the same name starts empty: such a file is named only once it
// stayed empty this long.
constexpr std::int64_t kEmptyNamedAfterSeconds = 60;

struct StampedEntry {
    fs::DirEntry entry;
    TDateTime stamp;
};

std::optional<QString> whyNotAPicture(const fs::DirEntry& e, std::int64_t nowUtc) {
    switch (e.kind) {
    case fs::EntryKind::Folder:
        return QStringLiteral("a folder");
    case fs::EntryKind::Other:
        return QStringLiteral("not a regular file");
    case fs::EntryKind::Dangling:
        return QStringLiteral("a link to nothing");
    case fs::EntryKind::ForeignLink:
        return QStringLiteral("a link made by another user");
    case fs::EntryKind::Regular:
        break;
    }
    if (e.size == 0)
        return QStringLiteral("empty");
    if (e.mtime > nowUtc + kMostSecondsAhead)
        return QStringLiteral("dated more than a day ahead of the clock");
    return std::nullopt;
}

void nameLeftOut(const QByteArray& sourceDir, std::uint8_t which, const QByteArray& name,
                 const QString& why, const UpdateContext& ctx, OnceNotices& notices,
                 Passing passing = Passing::No) {
    notices.postLeftOut("left out\n" + name,
                        QStringLiteral("Stream %1: %2 is left out (%3); it stays where it is")
                            .arg(which + 1)
                            .arg(QString::fromUtf8(sourceDir + name), why),
                        ctx, passing);
}

// The pictures of one listing with their stamps; other entries named.
// Uploads only starting go to `starting`.
std::vector<StampedEntry> listPictures(const fs::Folder& folder, const Clock& clock,
                                       const QByteArray& sourceDir, std::uint8_t which,
                                       const UpdateContext& ctx, OnceNotices& notices,
                                       std::vector<StampedEntry>& starting) {
    const auto entries = folder.list(kPictureFilter);
    const std::int64_t now = clock.nowUtc();
    const long offset = clock.utcOffsetAt(now);
    std::vector<StampedEntry> stamped;
    stamped.reserve(entries.size());
    for (const auto& e : entries) {
        if (const auto why = whyNotAPicture(e, now)) {
            const bool uploadStarting = e.kind == fs::EntryKind::Regular && e.size == 0 &&
                                        e.mtime > now - kEmptyNamedAfterSeconds;
            if (!uploadStarting)
                nameLeftOut(sourceDir, which, e.name, *why, ctx, notices);
            else
                starting.push_back({e, stampFromFileTime(e.mtime, offset)});
            continue;
        }
        stamped.push_back({e, stampFromFileTime(e.mtime, offset)});
    }
    return stamped;
}

} // namespace

void pickFileToCopyAndWeedFolder(const QByteArray& sourceDir, std::uint8_t which,
                                 QByteArray& youngestFile, TDateTime& stampOfYoungest,
                                 QByteArray& currentFolder, UpdateContext& ctx,
                                 OnceNotices& notices, OlderIndex* older, fs::DirEntry* newestWhole,
                                 bool* unreadableLately, std::unique_ptr<fs::Folder>* openFolder) {
    stampOfYoungest = 0;
    if (unreadableLately)
        *unreadableLately = false;
    if (newestWhole)
        newestWhole->name.clear();
    ctx.reach(sourceDir);
    // The folder becomes current first, so a relative path is looked for
    // again from inside it, as it always was.
    const QByteArray entered = withSeparator(resolvedPath(sourceDir, currentFolder));
    const bool enteredExists = fs::folderExists(entered);
    if (enteredExists)
        currentFolder = entered;
    const QByteArray here = resolvedPath(sourceDir, currentFolder);
    // An absolute path names the folder just looked at: no second look.
    if (!(here == entered ? enteredExists : fs::folderExists(here))) {
        ctx.post(QStringLiteral("Warning (not fatal) Can't find ") + QString::fromUtf8(sourceDir) +
                 QStringLiteral(" which is supposed to be one of ") +
                 QStringLiteral("source directories. Others may exist, be being harvested. ") +
                 QStringLiteral("(Pass number:") + QString::number(which));
        return;
    }
    auto opened = std::make_unique<fs::Folder>(here);
    const fs::Folder& folder = *opened;
    // The copy goes through this same open folder, whatever became of the path.
    const auto handOver = qScopeGuard([&] {
        if (openFolder)
            *openFolder = std::move(opened);
    });
    // A folder that cannot be opened as the rule for links allows is not
    // reached another way: neither its pictures nor its Older.
    if (!folder.isOpen())
        notices.post("not opened\n" + folder.opened().failure().reason.toUtf8(),
                     QStringLiteral("Stream %1: %2 is left out (%3); nothing in it is read, "
                                    "moved or deleted")
                         .arg(which + 1)
                         .arg(QString::fromUtf8(sourceDir), folder.opened().failure().reason),
                     ctx);
    else if (older)
        older->attach(folder, kWhereOldFilesGo, withSeparator(here) + kWhereOldFilesGo);
    std::vector<StampedEntry> starting;
    // Listed once: the sweep works from this listing too, and every move
    // looks at its picture's times again, so one changed since stays.
    const auto listed = listPictures(folder, ctx.clock(), sourceDir, which, ctx, notices, starting);
    // Newest first by full last-write time; the first listed wins an exact
    // tie. The listing keeps the file system's order for the sweep.
    std::vector<const StampedEntry*> first;
    first.reserve(listed.size());
    for (const StampedEntry& e : listed)
        first.push_back(&e);
    std::stable_sort(first.begin(), first.end(), [](const StampedEntry* a, const StampedEntry* b) {
        return a->entry.mtimeNs > b->entry.mtimeNs;
    });
    // The newest that can be read is current. An upload given up does not
    // compete: it goes with the older pictures. While the newest is an upload
    // under way, the newest whole picture before it is not swept, so that the
    // stream keeps a picture should that upload never finish.
    const StampedEntry* youngest = nullptr;
    std::optional<std::int64_t> sweepBelowNs;
    std::vector<fs::DirEntry> givenUp;
    for (const StampedEntry* picked : first) {
        const StampedEntry& candidate = *picked;
        const UtcTime now = ctx.clock().now();
        const Result<fs::Look> look = folder.look(candidate.entry.name, now);
        if (!look) {
            const bool foreign = look.failure().why == Why::ForeignLink;
            // Changed within the settle time: an uploader may make it
            // readable after its close (rsync's 0600 moment). Where the
            // listing tells no change time, nothing says so.
            const bool lately = !foreign && candidate.entry.ctimeNs &&
                                utcFromNs(*candidate.entry.ctimeNs) >=
                                    now - std::chrono::seconds(fs::kSettledSeconds);
            nameLeftOut(sourceDir, which, candidate.entry.name,
                        foreign ? look.failure().reason : QStringLiteral("cannot be read"), ctx,
                        notices, lately ? Passing::Maybe : Passing::No);
            if (unreadableLately && lately)
                *unreadableLately = true;
            continue;
        }
        if (*look == fs::Look::GivenUp) {
            givenUp.push_back(candidate.entry);
            continue;
        }
        if (!youngest)
            youngest = &candidate;
        if (*look == fs::Look::Picture) {
            sweepBelowNs = candidate.entry.mtimeNs;
            if (newestWhole && youngest != &candidate)
                *newestWhole = candidate.entry;
            break;
        }
    }
    // Nothing else there: a picture sent again under its one name starts
    // empty, and the stream keeps what it showed while it is written.
    if (!youngest && !starting.empty())
        youngest = &*std::max_element(starting.begin(), starting.end(),
                                      [](const StampedEntry& a, const StampedEntry& b) {
                                          return a.entry.mtimeNs < b.entry.mtimeNs;
                                      });
    if (!youngest) {
        ctx.post(QStringLiteral("Warning (not fatal) Can't find anything to match *.jpgin the "
                                "relevant source directory. Others may exist, be being "
                                "harvested. (Pass number:") +
                 QString::number(which));
        return;
    }
    stampOfYoungest = youngest->stamp;
    // By full last-write time: a picture sharing the current one's stamp
    // goes too.
    const std::int64_t threshold = sweepBelowNs.value_or(youngest->entry.mtimeNs);

    const UtcTime now = ctx.clock().now();
    bool sweepFolderChecked = false;
    for (const auto& picture : listed) {
        // Still the very file found given up, not a new upload of that name.
        const bool abandoned =
            std::any_of(givenUp.begin(), givenUp.end(), [&](const fs::DirEntry& e) {
                return e.name == picture.entry.name && e.mtimeNs == picture.entry.mtimeNs &&
                       e.size == picture.entry.size && e.ctimeNs == picture.entry.ctimeNs;
            });
        if (!(picture.entry.mtimeNs < threshold) && !abandoned)
            continue;
        // A failed move (no sweep folder, a writer still at work) leaves the
        // picture in place for the next update.
        const std::optional<fs::FileFacts> replaced =
            older ? older->namesake(picture.entry.name) : std::nullopt;
        const Status moved = folder.moveInto(picture.entry, kWhereOldFilesGo, now);
        if (moved && older)
            older->moved(picture.entry.name, replaced);
        // A sweep folder gone, or no folder, or another user's link: said
        // once, as nothing else would tell why pictures pile up.
        if (!moved && !sweepFolderChecked) {
            sweepFolderChecked = true;
            if (const Status usable = folder.checkFolder(kWhereOldFilesGo); !usable)
                notices.post("no sweep folder\n" + usable.failure().reason.toUtf8(),
                             QStringLiteral("Stream %1: %2 cannot take older pictures (%3); they "
                                            "stay where they are")
                                 .arg(which + 1)
                                 .arg(QString::fromUtf8(sourceDir + kWhereOldFilesGo),
                                      usable.failure().reason),
                             ctx);
        }
        // Across file systems only whole pictures move: an upload given up stays.
        if (!moved && abandoned)
            nameLeftOut(sourceDir, which, picture.entry.name, QStringLiteral("not a whole picture"),
                        ctx, notices);
    }
    youngestFile = youngest->entry.name;
}

} // namespace tq
