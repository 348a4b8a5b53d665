#pragma once
// What this process read of pictures and published from them, so that a
// picture is opened once per update (the look's bytes serve the publish),
// and not at all while it stays as it was published: its state is then
// asked through an open that takes no part in sharing.
#include "platform/file_system.h"
#include "platform/windows/yielding_read.h"

#include <optional>
#include <string>

namespace tq::fs::windows {

// Bytes read of the picture at `path`, kept for the publish that follows.
void keepRead(const std::wstring& path, const PictureBytes& read);
// Forgets the bytes kept for `path`: a look reads anew.
void dropRead(const std::wstring& path);
// The bytes kept for `path`, taken out: read lately, or still its content.
// A version read whole serves even when a writer came since: it is the
// picture as it was, with its own facts, and needs no second open.
std::optional<PictureBytes> takeRead(const std::wstring& path);

// `source`, as `sourceState`, was copied to `copy`, which is now `copyState`.
void rememberPublished(const std::wstring& source, const FileState& sourceState,
                       const std::wstring& copy, const FileState& copyState,
                       const CopiedFacts& facts);
// Whether a picture was published from `source`, whatever it holds now.
bool publishedFrom(const std::wstring& source);
// Whether `source` as `now` is a picture published and unchanged since.
bool publishedUnchanged(const std::wstring& source, const FileState& now);
// The facts of the copy at `copy` when it still holds `source` as `now`:
// neither changed since it was made.
std::optional<CopiedFacts> copyStillHolds(const std::wstring& source, const FileState& now,
                                          const std::wstring& copy, const FileState& copyNow);

} // namespace tq::fs::windows
