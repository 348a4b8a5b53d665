#pragma once
#include "core/date_time.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace tq {

namespace fs {
struct DirEntry;
class Folder;
} // namespace fs
class OlderIndex;
class OnceNotices;
class UpdateContext;

// Makes `sourceDir` the update's current folder (as seen from
// `currentFolder`, which follows), chooses its newest "*.jpg" picture by its
// full last-write time (first listed wins an exact tie) and moves every
// picture last written strictly before it, to the nanosecond, into the sweep
// sub-folder. Only
// readable regular files with at least one byte, dated no more than a day
// ahead of the clock, are pictures; anything else stays and is named once
// through `notices`. Where there is none, an empty file made within the last
// minute (a picture sent again under its name starts so) is chosen all the
// same: an upload under way, which publishing refuses. On success sets
// `youngestFile` and `stampOfYoungest`; otherwise the stamp is 0 and the name
// is left as it was. `older`, when given, is attached to the sweep folder and
// told of every picture moved in.
// `newestWhole`, when given, is set to the newest whole picture where the
// newest one is an upload under way (else its name is emptied): the one to
// show meanwhile.
// `unreadableLately`, when given, is set when a picture newer than the one
// chosen was left out as unreadable and changed within the settle time: an
// uploader may make it readable after its close.
// `openFolder`, when given, receives the stream folder as it was opened and
// listed (none where it was not found), so that the copy needs no second
// open.
void pickFileToCopyAndWeedFolder(const QByteArray& sourceDir, std::uint8_t which,
                                 QByteArray& youngestFile, TDateTime& stampOfYoungest,
                                 QByteArray& currentFolder, UpdateContext& ctx,
                                 OnceNotices& notices, OlderIndex* older = nullptr,
                                 fs::DirEntry* newestWhole = nullptr,
                                 bool* unreadableLately = nullptr,
                                 std::unique_ptr<fs::Folder>* openFolder = nullptr);

} // namespace tq
