/*
 * Turns a file's times and size, the shape of its bytes and the presence of a writer into a
 * verdict on taking it. A copy passes beforeCopy, is made by the caller, then passes afterCopy,
 * which judges the copied bytes through ofCopy; a rename asks beforeRename. Nothing is remembered
 * between calls, so the caller hands in the clock and the version it saw earlier. A version that
 * cannot be told counts as BeingWritten.
 */
#include "platform/picture_verdict.h"

namespace tq::fs {

// The bound is inclusive: for 10 seconds and a clock at 100 s, a write at 90 s is quiet and one at
// 91 s is not.
bool quietFor(std::int64_t mtimeNs, UtcTime now, std::int64_t seconds) {
    return utcFromNs(mtimeNs) <= now - std::chrono::seconds(seconds);
}

bool changedLately(std::int64_t ctimeNs, UtcTime now) {
    return !quietFor(ctimeNs, now, kQuietSeconds) &&
           utcFromNs(ctimeNs) <= now + std::chrono::seconds(kSettledSeconds);
}

bool sameAsListed(const FileVersion& now, const DirEntry& listed) {
    // A change time missing on either side is passed over; where both have one, it shows a rewrite
    // that kept the size and put the old write time back.
    return now.mtimeNs == listed.mtimeNs && now.size == listed.size &&
           (!now.ctimeNs || !listed.ctimeNs || *now.ctimeNs == *listed.ctimeNs);
}

Look lookAt(JpegShape shape, std::int64_t mtimeNs, UtcTime now) {
    if (shape != JpegShape::Unfinished)
        return Look::Picture;
    return quietFor(mtimeNs, now, kSettledSeconds) ? Look::GivenUp : Look::Unfinished;
}

Verdict ofCopy(JpegShape shape, std::int64_t size, std::int64_t mtimeNs, UtcTime now,
               Purpose purpose) {
    switch (shape) {
    case JpegShape::Whole:
        return Verdict::Take;
    case JpegShape::NotJpeg: // nothing in the bytes tells: time alone must
        // (an empty file is an upload only starting)
        return purpose == Purpose::Publish && size > 0 && quietFor(mtimeNs, now, kQuietSeconds)
                   ? Verdict::Take
                   : Verdict::BeingWritten;
    case JpegShape::Unfinished:
        return quietFor(mtimeNs, now, kSettledSeconds) ? Verdict::NotWhole : Verdict::BeingWritten;
    }
    return Verdict::BeingWritten;
}

Verdict beforeCopy(PictureProbe& source, const FileVersion& version, UtcTime now, Purpose purpose) {
    if (source.writerAtWork())
        return Verdict::BeingWritten;
    // The original goes after this copy: a writer that paused and comes back
    // would write into a removed file, so only a settled whole JPEG crosses.
    if (purpose == Purpose::MoveAcross && (!quietFor(version.mtimeNs, now, kSettledSeconds) ||
                                           source.shape(version.size) != JpegShape::Whole))
        return Verdict::BeingWritten;
    // A copy to publish goes ahead whatever its shape: ofCopy judges the bytes actually copied.
    return Verdict::Take;
}

Verdict afterCopy(PictureProbe& source, const FileVersion& before, PictureProbe& copy, UtcTime now,
                  Purpose purpose) {
    const std::optional<FileVersion> after = source.version();
    if (!after || after->size != before.size || after->mtimeNs != before.mtimeNs ||
        source.writerAtWork())
        return Verdict::BeingWritten;
    const std::optional<FileVersion> copied = copy.version();
    if (!copied || copied->size != before.size)
        return Verdict::BeingWritten;
    // The source's write time, since the copy's own may only tell when the copy was made.
    return ofCopy(copy.shape(copied->size), copied->size, before.mtimeNs, now, purpose);
}

Verdict beforeRename(PictureProbe& source, const DirEntry& listed, UtcTime now) {
    const std::optional<FileVersion> current = source.version();
    // The match with the listing makes the quiet test on the listed time hold for the file as it
    // is now.
    if (!current || !sameAsListed(*current, listed) || source.writerAtWork() ||
        !quietFor(listed.mtimeNs, now, kQuietSeconds))
        return Verdict::BeingWritten;
    return Verdict::Take;
}

Failure refusal(Verdict verdict) {
    switch (verdict) {
    case Verdict::NotWhole:
        return Failure{QStringLiteral("not a whole picture"), {}, Why::NotWhole};
    case Verdict::Young:
        return Failure{QStringLiteral("written again within its quiet time"), {}, Why::Young};
    case Verdict::Take:
    case Verdict::BeingWritten:
        break;
    }
    return Failure{QStringLiteral("still being written"), {}, Why::BeingWritten};
}

} // namespace tq::fs
