/*
 * Decides from a file's times, size, JPEG shape and any writer at it whether a picture may be
 * copied or renamed now, and words the refusal. A copy is judged twice: beforeCopy before any byte
 * moves, then afterCopy, which checks that the source held still and hands the copied bytes to
 * ofCopy. A rename has one check, beforeRename. No state is kept between calls: the caller passes
 * in the clock and the version it saw earlier.
 */
#include "platform/picture_verdict.h"

namespace tq::fs {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

} // namespace

bool quietFor(std::int64_t mtimeNs, std::int64_t nowUtc, std::int64_t seconds) {
    // With nowUtc 1000 and seconds 60 the limit is 940000000000 ns: a write at exactly 940 s is
    // quiet, one a nanosecond later is not, nor is one stamped ahead of the clock.
    return mtimeNs <= (nowUtc - seconds) * kNsPerSecond;
}

bool changedLately(std::int64_t ctimeNs, std::int64_t nowUtc) {
    return !quietFor(ctimeNs, nowUtc, kQuietSeconds) &&
           ctimeNs <= (nowUtc + kSettledSeconds) * kNsPerSecond;
}

bool sameAsListed(const FileVersion& now, const DirEntry& listed) {
    return now.mtimeNs == listed.mtimeNs && now.size == listed.size &&
           (!now.ctimeNs || !listed.ctimeNs || *now.ctimeNs == *listed.ctimeNs);
}

Look lookAt(JpegShape shape, std::int64_t mtimeNs, std::int64_t nowUtc) {
    if (shape != JpegShape::Unfinished)
        return Look::Picture;
    return quietFor(mtimeNs, nowUtc, kSettledSeconds) ? Look::GivenUp : Look::Unfinished;
}

Verdict ofCopy(JpegShape shape, std::int64_t size, std::int64_t mtimeNs, std::int64_t nowUtc,
               Purpose purpose) {
    switch (shape) {
    case JpegShape::Whole:
        return Verdict::Take;
    case JpegShape::NotJpeg: // nothing in the bytes tells: time alone must
        // (an empty file is an upload only starting)
        return purpose == Purpose::Publish && size > 0 && quietFor(mtimeNs, nowUtc, kQuietSeconds)
                   ? Verdict::Take
                   : Verdict::BeingWritten;
    case JpegShape::Unfinished:
        return quietFor(mtimeNs, nowUtc, kSettledSeconds) ? Verdict::NotWhole
                                                          : Verdict::BeingWritten;
    }
    return Verdict::BeingWritten;
}

Verdict beforeCopy(PictureProbe& source, const FileVersion& version, std::int64_t nowUtc,
                   Purpose purpose) {
    // For Publish this is the only check here; the shape is judged later, on the copied bytes.
    if (source.writerAtWork())
        return Verdict::BeingWritten;
    // The original goes after this copy: a writer that paused and comes back
    // would write into a removed file, so only a settled whole JPEG crosses.
    if (purpose == Purpose::MoveAcross && (!quietFor(version.mtimeNs, nowUtc, kSettledSeconds) ||
                                           source.shape(version.size) != JpegShape::Whole))
        return Verdict::BeingWritten;
    return Verdict::Take;
}

Verdict afterCopy(PictureProbe& source, const FileVersion& before, PictureProbe& copy,
                  std::int64_t nowUtc, Purpose purpose) {
    const std::optional<FileVersion> after = source.version();
    if (!after || after->size != before.size || after->mtimeNs != before.mtimeNs ||
        source.writerAtWork())
        return Verdict::BeingWritten;
    const std::optional<FileVersion> copied = copy.version();
    if (!copied || copied->size != before.size)
        return Verdict::BeingWritten;
    // The shape is the copy's but the time is the source's: the copy was only just written, so its
    // own time could not tell how long the upload has been quiet.
    return ofCopy(copy.shape(copied->size), copied->size, before.mtimeNs, nowUtc, purpose);
}

Verdict beforeRename(PictureProbe& source, const DirEntry& listed, std::int64_t nowUtc) {
    // The shape is not asked for, so even a JPEG cut short may be renamed once quiet.
    const std::optional<FileVersion> now = source.version();
    if (!now || !sameAsListed(*now, listed) || source.writerAtWork() ||
        !quietFor(listed.mtimeNs, nowUtc, kQuietSeconds))
        return Verdict::BeingWritten;
    return Verdict::Take;
}

Failure refusal(Verdict verdict) {
    // Call it for refusals only: any verdict but NotWhole, Take included, comes out as still being
    // written.
    return verdict == Verdict::NotWhole
               ? Failure{QStringLiteral("not a whole picture"), {}, Why::NotWhole}
               : Failure{QStringLiteral("still being written"), {}, Why::BeingWritten};
}

} // namespace tq::fs
