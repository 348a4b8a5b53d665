// Pictures looked at and published from an open folder.
#include "platform/careful_replace.h"
#include "platform/file_system.h"
#include "platform/picture_verdict.h"
#include "platform/posix/byte_copy.h"
#include "platform/posix/folder_handle.h"
#include "platform/posix/native_path.h"
#include "platform/posix/open_files_watch.h"
#include "platform/posix/replace_site_posix.h"
#include "platform/posix/source_file.h"
#include "platform/posix/system_error.h"
#include "platform/posix/writer_detection.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace tq::fs {

using posix::entryName;
using posix::failure;
using posix::nativePath;

// Opens the picture, judges it by its shape and last write time, and leaves the open file with the
// handle for a publish that may follow. A failed open or a foreign link returns before keepLooked,
// so nothing is kept then.
Result<Look> Folder::look(const QByteArray& name, UtcTime now) const {
    std::string n;
    if (!m_handle)
        return failure(EBADF);
    if (!entryName(name, n))
        return failure(EINVAL);
    posix::OpenSource source;
    if (auto opened = posix::openSource(m_handle->fd(), n, source); !opened)
        return opened.failure();
    if (posix::linkedToYoursByOthers(m_handle->fd(), source.st))
        return posix::linkedToYours();
    const Look look = lookAt(posix::shapeOf(source.fd.get(), source.st.st_size),
                             posix::nanoseconds(source.st.st_mtim), now);
    // Last, because the move empties `source`, whose descriptor and state the verdict above still
    // needed.
    m_handle->keepLooked(n, std::move(source));
    return look;
}

Result<CopiedFacts> Folder::publish(const QByteArray& name, const QByteArray& dst,
                                    UtcTime now) const {
    posix::prepareForWrites();
    std::string n, d;
    if (!m_handle)
        return failure(ENOENT);
    if (!entryName(name, n) || !nativePath(dst, d))
        return failure(EINVAL);
    // The picture just looked at is still open: published from there while
    // the name still holds it (a picture renamed over it since is opened).
    posix::OpenSource source;
    bool looked = m_handle->takeLooked(n, source);
    if (looked) {
        struct stat named {};
        // The name itself is asked, not what a link points to: a link put in the picture's place
        // counts as another file, and the kept descriptor is dropped.
        looked = ::fstatat(m_handle->fd(), n.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 posix::sameFile(named, source.st);
        if (looked)
            source.st = named; // the file as it is now
        else
            source.fd.reset();
    }
    // A folder without a watch answers Unknown, which refuses nothing: the other checks decide
    // alone.
    const auto use = [&](int ownOpens) {
        return m_handle->watched ? posix::useOf(*m_handle->watched, n, ownOpens)
                                 : posix::Use::Unknown;
    };
    // Asked before openSource below, so this process holds one open (the kept descriptor) or none,
    // and the count passed says which.
    if (m_handle->watched &&
        posix::newsOf(*m_handle->watched, n, looked ? 1 : 0).use == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    if (!looked)
        if (auto opened = posix::openSource(m_handle->fd(), n, source); !opened)
            return opened.failure();
    if (posix::linkedToYoursByOthers(m_handle->fd(), source.st))
        return posix::linkedToYours();
    posix::DescriptorProbe probe(source.fd.get());
    // The state taken before the copy is given again to afterCopy, so both checks speak of the
    // same version of the picture.
    if (const Verdict v = beforeCopy(probe, posix::versionOf(source.st), now, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    posix::ReplaceSitePosix site;
    // `out` works through `site`, so `site` is declared first and outlives it.
    CarefulReplacement out(dst, site);
    if (auto opened = out.open(dst); !opened)
        return opened.failure();
    // endHere matters when the target is written in place: 3 MB copied over an old 5 MB file would
    // keep 2 MB of old tail, and the check of the copy would read it.
    if (!posix::copyBytes(source.fd.get(), site.fd()) || !site.endHere())
        return failure(errno, streamWriteError());
    posix::DescriptorProbe copy(site.fd());
    if (const Verdict v =
            afterCopy(probe, posix::versionOf(source.st), copy, now, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    // Opened by someone else while it was copied (our own open aside).
    if (use(1) == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    // Reached only after the copy and the use of the source passed. False asks for no flush to
    // disk, as saveBytes does for all but AtomicAndFlushed.
    if (auto committed = out.commit(false); !committed)
        return committed.failure();
    // What was opened and copied, not what a listing said of the name.
    return CopiedFacts{std::int64_t(source.st.st_mtim.tv_sec),
                       posix::nanoseconds(source.st.st_mtim), std::int64_t(source.st.st_size)};
}

} // namespace tq::fs
