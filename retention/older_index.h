#pragma once
// What is known of one stream's Older: its pictures, oldest first. Listed
// once; afterwards the sweeps tell it what they move in, so an update where
// nothing is due never lists the folder again. Retention applies its rules
// over it; anyone else may keep it too.
#include "core/constants.h"
#include "platform/file_system.h"
#include "platform/picture_folder.h"
#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

class OlderIndex {
  public:
    // The pictures retention may delete.
    static constexpr char kPattern[] = "*.jpg";

    // The folder this update sweeps into, `name` in the stream folder
    // `stream` (shown as `olderPath`); opened for this update. A folder
    // that changed since the last update by someone else's hand, or another
    // folder than before, is listed afresh.
    void attach(const fs::Folder& stream, const QByteArray& name, const QByteArray& olderPath);
    bool attached() const { return m_folder != nullptr; }
    const QByteArray& path() const { return m_path; }
    const fs::PictureFolder& folder() const { return *m_folder; }
    std::uint64_t device() const { return m_folderFacts.device; }

    // The picture a move of `name` into the folder would replace, where
    // one is known there.
    std::optional<fs::FileFacts> namesake(QByteArrayView name) const;
    // A picture the sweep moved in; `replaced` from namesake() before the move.
    void moved(QByteArrayView name, const std::optional<fs::FileFacts>& replaced);

    // Lists the folder when it was never listed, else takes in what was moved.
    Status bringUpToDate();

    // Positions of the pictures, oldest first: first() to end(), by next().
    std::size_t first() const;
    std::size_t next(std::size_t i) const;
    static constexpr std::size_t end() { return kEnd; }
    QByteArrayView name(std::size_t i) const;
    const fs::FileFacts& facts(std::size_t i) const { return entry(i).facts; }
    bool failed(std::size_t i) const { return entry(i).failed; }

    // The picture is gone: deleted, or no longer what was listed.
    void drop(std::size_t i);
    // Deleting failed; tried again at the next update.
    void markFailed(std::size_t i);
    // What is known no longer holds: listed afresh at the next update.
    void forget();

    std::int64_t bytes() const { return m_bytes; }

    // The update is over: closes the folder and remembers its state.
    void detach();

  private:
    struct Entry {
        fs::FileFacts facts;
        std::uint32_t nameAt{0};
        // At most kMostNameBytes: a file system allows 255.
        std::uint16_t nameSize : 14 {0};
        std::uint16_t gone : 1 {0}, failed : 1 {0}; // one unit, as every system lays it out
        // Tells most names apart without reading them: pictures that share
        // a last write (hard links, a clock in whole seconds) are many.
        std::uint16_t nameHash{0};
    };
    static constexpr std::size_t kMostNameBytes = (1 << 14) - 1;
    static std::uint16_t hashOf(QByteArrayView name);
    struct Replaced {
        QByteArray name;
        fs::FileFacts facts;
    };
    // A position past every picture; those of the late ones start at kLate.
    static constexpr std::size_t kEnd = ~std::size_t(0);
    static constexpr std::size_t kLate = kEnd / 2 + 1;

    const Entry& entry(std::size_t i) const {
        return i >= kLate ? m_late[i - kLate] : m_entries[i];
    }
    Entry& entry(std::size_t i) { return i >= kLate ? m_late[i - kLate] : m_entries[i]; }
    // The first live one at or after `from` in each part, or kEnd.
    std::size_t liveMain(std::size_t from) const;
    std::size_t liveLate(std::size_t from) const;
    // The older of two positions, either kEnd.
    std::size_t older(std::size_t a, std::size_t b) const;
    Entry makeEntry(QByteArrayView name, const fs::FileFacts& facts);
    static bool less(const Entry& a, const Entry& b);
    void clear();
    void compact();
    void takeIncoming();
    void dropNamesake(const Replaced& replaced);

    QByteArray m_path;
    std::unique_ptr<fs::PictureFolder> m_folder;
    fs::FolderFacts m_folderFacts;
    bool m_listed{false};
    std::int64_t m_seenMtimeNs{-1}; // the folder's time when the last update ended
    std::vector<Entry> m_entries;   // oldest first; gone ones stay until compacted
    // Moved in older than the newest known (a camera's clock behind, rsync
    // -t), oldest first: kept apart, so that one arrival does not shift
    // every entry after its place, and joined to the rest now and then.
    std::vector<Entry> m_late;
    std::vector<Entry> m_incoming; // moved in by this update's sweep
    std::vector<Replaced> m_replaced;
    std::vector<std::size_t> m_failed;
    std::string m_names;   // every entry's name, end to end
    std::size_t m_head{0}; // no live entry of m_entries before it
    std::size_t m_live{0};
    std::int64_t m_bytes{0};
};

// Every stream's index, by stream.
using OlderIndexes = std::array<OlderIndex, kMaxStreams>;

// Lists the attached folders of streams 0 to `streams` - 1 that were never
// listed, and takes in what the sweeps moved: after it every one of them
// tells what its Older holds. A folder that cannot be listed stays unlisted.
void bringUpToDate(OlderIndexes& indexes, int streams);

// The update is over: every index closes its folder.
void detachAll(OlderIndexes& indexes);

} // namespace tq
