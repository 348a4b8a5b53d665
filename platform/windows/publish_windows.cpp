// Pictures looked at and published from an open folder.
#include "platform/careful_replace.h"
#include "platform/file_system.h"
#include "platform/picture_verdict.h"
#include "platform/windows/byte_copy.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/picture_memory.h"
#include "platform/windows/replace_site_windows.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"
#include "platform/windows/yielding_read.h"

namespace tq::fs {
namespace {

using windows::FileState;
using windows::lastFailure;
using windows::notAllowedHere;

// Where no oplock lets an open of ours yield, a picture published before and
// written again within the quiet time is an uploader sending its one name
// again, likely soon once more: it is not opened until it stays quiet, so
// that uploader's next open, which may share nothing, never meets ours.
bool sentAgainJustNow(const std::wstring& path, const FileState& state, UtcTime now) {
    return windows::oplocksRefusedOn(state.volume) && windows::publishedFrom(path) &&
           !quietFor(state.mtimeNs, now, kQuietSeconds);
}

} // namespace

Result<Look> Folder::look(const QByteArray& name, UtcTime now) const {
    std::wstring path;
    if (auto named = windows::entryPath(m_handle.get(), m_path, name, path); !named)
        return named.failure();
    windows::dropRead(path);
    FileState state;
    if (auto known = windows::stateByAttributes(path, state); !known)
        return known.failure();
    if (windows::publishedUnchanged(path, state))
        return Look::Picture;
    if (sentAgainJustNow(path, state, now))
        return Look::Unfinished;
    windows::PictureBytes read;
    if (auto opened = windows::readYielding(path, state, read); !opened) {
        // A writer that shares nothing is at work on it: an upload under way.
        if (opened.failure().why == Why::BeingWritten)
            return Look::Unfinished;
        return opened.failure();
    }
    windows::keepRead(path, read);
    return lookAt(windows::shapeOf(read.bytes), read.state.mtimeNs, now);
}

Result<CopiedFacts> Folder::publish(const QByteArray& name, const QByteArray& dst,
                                    UtcTime now) const {
    std::wstring path, copy;
    if (auto named = windows::entryPath(m_handle.get(), m_path, name, path); !named)
        return named.failure();
    if (!windows::widePath(dst, copy))
        return notAllowedHere();
    // What the look before read serves; else the copy may already hold
    // this very picture, with nothing to open.
    windows::PictureBytes read;
    FileState copyState;
    if (auto kept = windows::takeRead(path)) {
        read = std::move(*kept);
    } else {
        FileState state;
        if (auto known = windows::stateByAttributes(path, state); !known)
            return known.failure();
        if (windows::stateByAttributes(copy, copyState))
            if (const auto held = windows::copyStillHolds(path, state, copy, copyState))
                return *held;
        if (sentAgainJustNow(path, state, now))
            return refusal(Verdict::Young);
        if (auto opened = windows::readYielding(path, state, read); !opened)
            return opened.failure().why == Why::BeingWritten ? refusal(Verdict::BeingWritten)
                                                             : opened.failure();
    }
    // Read whole while no writer could have it open: the bytes alone tell.
    if (const Verdict v = ofCopy(windows::shapeOf(read.bytes), read.bytes.size(),
                                 read.state.mtimeNs, now, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    windows::ReplaceSiteWindows site;
    CarefulReplacement out(dst, site);
    if (auto opened = out.open(dst); !opened)
        return opened.failure();
    FileState written;
    if (!windows::writeAll(site.handle(), read.bytes.constData(), read.bytes.size()) ||
        !windows::stateOf(site.handle(), written) || written.size != read.state.size)
        return lastFailure(streamWriteError());
    if (auto committed = out.commit(false); !committed)
        return committed.failure();
    const std::int64_t ns = read.state.mtimeNs;
    const CopiedFacts facts{windows::seconds(ns), ns, read.state.size};
    if (windows::stateByAttributes(copy, copyState))
        windows::rememberPublished(path, read.state, copy, copyState, facts);
    return facts;
}

} // namespace tq::fs
