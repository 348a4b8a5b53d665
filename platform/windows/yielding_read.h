#pragma once
// A picture read whole through one open that no writer can share, held as
// briefly as the read takes, and given up at once when an uploader asks for
// the file: the open requires an oplock (reading and handle caching), whose
// break closes it. Where the system grants no oplock the open is only brief.
#include "platform/result.h"
#include "platform/windows/share_modes.h"

#include <QByteArray>
#include <string>

namespace tq::fs::windows {

struct PictureBytes {
    FileState state; // the version read
    QByteArray bytes;
};

// Reads the file at `path` (a link is never followed) whose state was
// `before`, taken by stateByAttributes: it is asked again only once the
// file is let go. Fails with Why::BeingWritten while a writer has the file
// open, when one asked for it during the read, or when it changed since
// `before`.
Status readYielding(const std::wstring& path, const FileState& before, PictureBytes& out);

// The volume refused an oplock: an open there cannot yield to an uploader.
bool oplocksRefusedOn(DWORD volume);

// The file's state through an open that asks for attributes alone: it takes
// no part in sharing, so no uploader's open fails because of it.
Status stateByAttributes(const std::wstring& path, FileState& out);

} // namespace tq::fs::windows
