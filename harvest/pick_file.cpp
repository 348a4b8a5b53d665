#include "harvest/pick_file.h"
#include "core/constants.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/older_index.h"
#include "harvest/stamps.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace tq {
namespace {

struct StampedEntry {
    QByteArray name;
    TDateTime stamp;
};

std::vector<StampedEntry> listStamped(const fs::Folder& folder, const Clock& clock) {
    const auto entries = folder.list(kPictureFilter);
    const long offset = clock.utcOffsetAt(clock.nowUtc());
    std::vector<StampedEntry> stamped;
    stamped.reserve(entries.size());
    for (const auto& e : entries)
        stamped.push_back({e.name, stampFromFileTime(e.mtime, offset)});
    return stamped;
}

} // namespace

void pickFileToCopyAndWeedFolder(const QByteArray& sourceDir, std::uint8_t which,
                                 QByteArray& youngestFile, TDateTime& stampOfYoungest,
                                 QByteArray& currentFolder, UpdateContext& ctx, OlderIndex* older) {
    stampOfYoungest = 0;
    ctx.reach(sourceDir);
    // The folder becomes current first, so a relative path is looked for
    // again from inside it, as it always was.
    const QByteArray entered = withSeparator(resolvedPath(sourceDir, currentFolder));
    if (fs::folderExists(entered))
        currentFolder = entered;
    const QByteArray here = resolvedPath(sourceDir, currentFolder);
    if (!fs::folderExists(here)) {
        ctx.post(QStringLiteral("Warning (not fatal) Can't find ") + QString::fromUtf8(sourceDir) +
                 QStringLiteral(" which is supposed to be one of ") +
                 QStringLiteral("source directories. Others may exist, be being harvested. ") +
                 QStringLiteral("(Pass number:") + QString::number(which));
        return;
    }
    const fs::Folder folder(here);
    if (older)
        older->attach(withSeparator(here) + kWhereOldFilesGo);
    const auto first = listStamped(folder, ctx.clock());
    if (first.empty()) {
        ctx.post(QStringLiteral("Warning (not fatal) Can't find anything to match *.jpgin the "
                                "relevant source directory. Others may exist, be being "
                                "harvested. (Pass number:") +
                 QString::number(which));
        return;
    }
    const StampedEntry* youngest = &first.front();
    for (const auto& entry : first)
        if (entry.stamp > youngest->stamp)
            youngest = &entry;
    stampOfYoungest = youngest->stamp;

    // Listed again: pictures may have come or gone since.
    const auto second = listStamped(folder, ctx.clock());
    if (second.empty())
        ctx.post(QStringLiteral(
            "Very odd. Second call of FindFirst failed. Shouldn't have. Err 2013925a"));
    for (const auto& entry : second) {
        if (!(entry.stamp < stampOfYoungest))
            continue;
        // A failed move (no sweep folder, a writer still at work) leaves the
        // picture in place for the next update.
        const bool replaces = older && older->replaces(entry.name);
        if (folder.moveEntry(entry.name, kWhereOldFilesGo + entry.name).ok() && older)
            older->moved(entry.name, replaces);
    }
    youngestFile = youngest->name;
}

} // namespace tq
