/*
 * Keeps two small tables in memory, both guarded by one mutex. Bytes read by a look wait in a
 * short queue until the publish that follows takes them out, so one read serves both. A finished
 * publish is recorded under its copy's path with the state of both files, and later calls compare
 * fresh states with that record to tell whether a picture must be opened again. Neither table is
 * saved, so a new process starts with both empty.
 */
#include "platform/windows/picture_memory.h"

#include <deque>
#include <map>
#include <mutex>

namespace tq::fs::windows {
namespace {

// One look per stream comes before its publish; a few more are kept for the
// pictures looked at before the one published.
constexpr std::size_t kReadsKept = 4;
// Copies are the scratch copies, one a stream.
constexpr std::size_t kCopiesKept = 64;
// A look and the publish after it come within one update of one stream.
constexpr ULONGLONG kReadServesMs = 10000;

struct Kept {
    std::wstring path;
    PictureBytes read;
    ULONGLONG atMs;
};

struct Published {
    std::wstring source;
    FileState sourceState;
    FileState copyState;
    CopiedFacts facts;
};

std::mutex lock;
std::deque<Kept> reads;
std::map<std::wstring, Published> copies;

} // namespace

void keepRead(const std::wstring& path, const PictureBytes& read) {
    const std::lock_guard<std::mutex> hold(lock);
    // Leaves at most one entry per path, with the newest at the back; a fifth path then pushes out
    // the oldest.
    std::erase_if(reads, [&](const Kept& k) { return k.path == path; });
    reads.push_back({path, read, ::GetTickCount64()});
    while (reads.size() > kReadsKept)
        reads.pop_front();
}

void dropRead(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(lock);
    std::erase_if(reads, [&](const Kept& k) { return k.path == path; });
}

std::optional<PictureBytes> takeRead(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(lock);
    for (auto k = reads.begin(); k != reads.end(); ++k) {
        if (k->path != path)
            continue;
        std::optional<PictureBytes> found;
        // Bytes kept at tick 5000 serve up to tick 15000; later ones are dropped by the erase
        // below and the caller gets nothing.
        if (::GetTickCount64() - k->atMs <= kReadServesMs)
            found = std::move(k->read);
        reads.erase(k);
        return found;
    }
    return std::nullopt;
}

void rememberPublished(const std::wstring& source, const FileState& sourceState,
                       const std::wstring& copy, const FileState& copyState,
                       const CopiedFacts& facts) {
    const std::lock_guard<std::mutex> hold(lock);
    // A 65th copy empties the whole table, while a known copy just overwrites its record. A lost
    // record only costs another read.
    if (copies.size() >= kCopiesKept && !copies.contains(copy))
        copies.clear();
    copies[copy] = Published{source, sourceState, copyState, facts};
}

bool publishedFrom(const std::wstring& source) {
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& [copy, p] : copies)
        if (p.source == source)
            return true;
    return false;
}

bool publishedUnchanged(const std::wstring& source, const FileState& now) {
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& [copy, p] : copies)
        if (p.source == source && sameVersion(p.sourceState, now))
            return true;
    return false;
}

std::optional<CopiedFacts> copyStillHolds(const std::wstring& source, const FileState& now,
                                          const std::wstring& copy, const FileState& copyNow) {
    const std::lock_guard<std::mutex> hold(lock);
    const auto p = copies.find(copy);
    // Both files must match the record: a changed source needs a new copy, and a changed copy no
    // longer vouches for its content.
    if (p == copies.end() || p->second.source != source ||
        !sameVersion(p->second.sourceState, now) || !sameVersion(p->second.copyState, copyNow))
        return std::nullopt;
    return p->second.facts;
}

} // namespace tq::fs::windows
