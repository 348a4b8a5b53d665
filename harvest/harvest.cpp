#include "harvest/harvest.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/once_notices.h"
#include "harvest/pick_file.h"
#include "harvest/stamps.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "retention/retention.h"
#include "settings/load_settings.h"
#include "settings/stream_folders.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace tq {
namespace {

// When a picture left unpublished is looked at again where nothing tells
// when it can be whole.
constexpr std::chrono::seconds kLookAgainSoon{2};

// What is posted meanwhile is about stream `index`, also when it throws.
class StreamScope {
  public:
    StreamScope(UpdateContext& ctx, int index) : m_ctx(ctx) { m_ctx.setStream(index); }
    ~StreamScope() { m_ctx.setStream(std::nullopt); }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;

  private:
    UpdateContext& m_ctx;
};

// Why the newest picture of stream `index` (from 0) stays unpublished, once
// while it lasts; a writer still at work may be done by the next look.
void nameUnpublished(int index, const QByteArray& sourceDir, const QByteArray& name,
                     const Failure& f, OnceNotices& notices, const UpdateContext& ctx) {
    // The system's reason where there is one, else the program's refusal; a
    // link at the scratch copy is named with its path.
    const QString why = f.reason.isEmpty() ? f.message
                        : f.why == Why::ForeignLink && !f.message.isEmpty()
                            ? f.message + QStringLiteral(": ") + f.reason
                            : f.reason;
    notices.post("not published\n" + name + "\n" + why.toUtf8(),
                 QStringLiteral("Stream %1: %2 is not published (%3); the page keeps the picture "
                                "it showed")
                     .arg(index + 1)
                     .arg(QString::fromUtf8(sourceDir + name), why),
                 ctx, f.why == Why::BeingWritten ? Passing::Maybe : Passing::No);
}

} // namespace

void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx) {
    const SettingsValues& v = settings.values;
    const std::vector<QByteArray> folders = streamFolders(v, lastIndex + 1);
    for (int i = 0; i < int(folders.size()); ++i) {
        const StreamScope scope(ctx, i);
        const QByteArray& sourceDir = folders[size_t(i)];
        OnceNotices notices(state.named[i]);
        QByteArray youngest;
        fs::DirEntry newestWhole;
        bool unreadableLately = false;
        TDateTime stamp = 0;
        OlderIndex* older = state.olderIndexes ? &(*state.olderIndexes)[size_t(i)] : nullptr;
        std::unique_ptr<fs::Folder> opened;
        pickFileToCopyAndWeedFolder(sourceDir, std::uint8_t(i), youngest, stamp,
                                    state.currentFolder, ctx, notices, older, &newestWhole,
                                    &unreadableLately, &opened);
        notices.postCountedLeftOut(i, sourceDir, ctx);
        const auto lookAgainAt = [&state](UtcTime at) {
            state.lookAgainAt = std::min(state.lookAgainAt.value_or(at), at);
        };
        // Made readable after its close (no event may tell): looked at soon.
        if (unreadableLately)
            lookAgainAt(ctx.clock().now() + kLookAgainSoon);
        // A folder there and open is merely without a picture yet.
        if (stamp == 0 && !(opened && opened->isOpen()))
            ctx.post(
                QStringLiteral("PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?"));
        if (stamp != 0 && opened) {
            const QByteArray source = resolvedPath(sourceDir + youngest, state.currentFolder);
            ctx.reach(source);
            const QByteArray scratch =
                resolvedPath(settings.outputFolder + v.scratchSubfolder + scratchFileName(i),
                             state.currentFolder);
            state.scratchPaths[i] = scratch;
            const fs::Folder& folder = *opened;
            const UtcTime now = ctx.clock().now();
            const auto show = [&](const fs::CopiedFacts& facts) {
                state.stamps[i] =
                    stampFromFileTime(facts.mtime, ctx.clock().utcOffsetAt(wholeSecondsOf(now)));
                state.lastWrites[i] = utcFromNs(facts.mtimeNs);
            };
            const Result<fs::CopiedFacts> copied = folder.publish(youngest, scratch, now);
            // While the newest is still being written, the newest whole
            // picture is shown (after a start the page has none yet), only
            // ever forward, to the nanosecond; the upload is named below all
            // the same.
            const bool newerShown = state.stamps[i] != 0 && state.lastWrites[i] &&
                                    *state.lastWrites[i] >= utcFromNs(newestWhole.mtimeNs);
            const bool notYet = !copied && (copied.failure().why == Why::BeingWritten ||
                                            copied.failure().why == Why::Young);
            if (notYet && !newestWhole.name.isEmpty() && !newerShown)
                if (const Result<fs::CopiedFacts> whole =
                        folder.publish(newestWhole.name, scratch, now))
                    show(*whole);
            // The page pairs each stamp with the scratch copy: a picture not
            // copied leaves the stamp of the one the copy still holds. The
            // stamp is the copied bytes' own, whatever became of the name
            // since it was listed.
            if (copied) {
                show(*copied);
            } else {
                const Failure& f = copied.failure();
                if (notYet) { // may still be written: look when quiet, or soon
                    const Result<UtcTime> written = fs::lastWriteTime(source);
                    const std::chrono::seconds quiet(fs::kQuietSeconds);
                    lookAgainAt(written && *written + quiet >= now ? *written + quiet
                                                                   : now + kLookAgainSoon);
                }
                // Only young, it goes out once quiet: nothing to say.
                if (f.why != Why::Young)
                    nameUnpublished(i, sourceDir, youngest, f, notices, ctx);
            }
        } else {
            state.stamps[i] = 0;
            state.lastWrites[i].reset();
        }
        state.named[i] = notices.named();
    }
}

} // namespace tq
