/*
 * Keeps a folder's pictures in memory, sorted by modification time, so that finding the oldest
 * needs no new listing. An update attaches the folder, reports the moves into it, brings the list
 * up to date, drops what was deleted and detaches. Dropped entries are only flagged, which keeps
 * positions valid while a caller walks them; a large merge or a compaction takes them out. The
 * live count, the byte total and the head are kept in step with the flags.
 */
#include "retention/older_index.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace tq {

void OlderIndex::attach(const fs::Folder& stream, const QByteArray& name,
                        const QByteArray& olderPath) {
    auto folder = std::make_unique<fs::PictureFolder>(stream, name, olderPath);
    const auto facts = folder->facts();
    // Without the folder's facts the index stays unattached, but its entries are kept for a later
    // attach.
    if (!facts) {
        m_folder.reset();
        return;
    }
    // The remembered time was read in detach(), after this program's own moves and deletions, so
    // those do not cause a new listing.
    if (olderPath != m_path || facts->mtimeNs != m_seenMtimeNs ||
        facts->device != m_folderFacts.device)
        clear();
    m_path = olderPath;
    m_folderFacts = *facts;
    m_folder = std::move(folder);
}

// False before the first listing, which will find the file as the move left it.
bool OlderIndex::replaces(QByteArrayView name) const {
    return m_listed && m_folder && m_folder->regularFile(name).has_value();
}

// Call it after the move, because the facts are read from the file in its new place. A replaced
// name is noted even when those facts cannot be had, so the old entry still goes.
void OlderIndex::moved(QByteArrayView name, bool replaced) {
    if (!m_listed || !m_folder)
        return; // the listing to come sees it
    const auto facts = m_folder->regularFile(name);
    if (replaced)
        m_replacedNames.push_back(name.toByteArray());
    if (facts && name.size() <= std::numeric_limits<std::uint16_t>::max())
        m_incoming.push_back(makeEntry(name, *facts));
}

Status OlderIndex::bringUpToDate() {
    if (!m_folder)
        return Failure{QStringLiteral("Unable to open \"%1\"").arg(QString::fromUtf8(m_path)), {}};
    if (m_listed) {
        takeIncoming();
        return {};
    }
    clear();
    const Status listed =
        m_folder->listRegularFiles(kPattern, [this](QByteArrayView name, const fs::FileFacts& f) {
            // An entry holds the name's length in 16 bits, so longer names are left out.
            if (name.size() <= std::numeric_limits<std::uint16_t>::max())
                m_entries.push_back(makeEntry(name, f));
        });
    if (!listed) {
        // A listing that broke off may have added entries already, and part of a folder must not
        // pass for the whole.
        clear();
        return listed;
    }
    std::sort(m_entries.begin(), m_entries.end(), less);
    for (const Entry& e : m_entries)
        m_bytes += e.facts.bytes;
    m_live = m_entries.size();
    m_listed = true;
    return {};
}

// The view points into m_names and holds only until a name is added or the list is compacted or
// cleared.
QByteArrayView OlderIndex::name(std::size_t i) const {
    return QByteArrayView(m_names.data() + m_entries[i].nameAt, m_entries[i].nameSize);
}

std::size_t OlderIndex::next(std::size_t i, bool inclusive) const {
    if (!inclusive)
        ++i;
    while (i < m_entries.size() && m_entries[i].gone)
        ++i;
    return i;
}

void OlderIndex::drop(std::size_t i) {
    Entry& e = m_entries[i];
    if (e.gone)
        return;
    e.gone = true;
    m_bytes -= e.facts.bytes;
    --m_live;
    // The head goes to the next live entry or to end(): with 1 already gone and 2 live, dropping 0
    // sets it to 2.
    if (i == m_head)
        m_head = next(i, false);
}

void OlderIndex::markFailed(std::size_t i) {
    m_entries[i].failed = true;
    m_failed.push_back(i);
}

void OlderIndex::forget() {
    m_listed = false;
}

void OlderIndex::detach() {
    // m_failed holds positions, which the merging and compacting below may shift, so the flags are
    // reset first.
    for (std::size_t i : m_failed)
        m_entries[i].failed = false;
    m_failed.clear();
    if (m_folder) {
        const auto facts = m_folder->facts();
        m_seenMtimeNs = facts ? facts->mtimeNs : -1;
    }
    m_folder.reset();
    if (!m_listed) {
        clear();
        m_seenMtimeNs = -1;
        return;
    }
    takeIncoming();
    // Deleting works from the front: drop the dead part once it is most of it.
    if (m_entries.size() - m_live > m_live && m_entries.size() - m_live > 4096)
        compact();
}

OlderIndex::Entry OlderIndex::makeEntry(QByteArrayView name, const fs::FileFacts& facts) {
    Entry e;
    e.facts = facts;
    e.nameAt = std::uint32_t(m_names.size());
    e.nameSize = std::uint16_t(name.size());
    m_names.append(name.data(), size_t(name.size()));
    return e;
}

bool OlderIndex::less(const Entry& a, const Entry& b) {
    // A tie goes by the order of listing (and of arrival after it), which
    // also deletes in the folder's own order, near entries together.
    if (a.facts.mtimeNs != b.facts.mtimeNs)
        return a.facts.mtimeNs < b.facts.mtimeNs;
    return a.nameAt < b.nameAt;
}

void OlderIndex::clear() {
    m_listed = false;
    m_entries = {};
    m_incoming = {};
    m_replacedNames.clear();
    m_failed.clear();
    m_names = {};
    m_head = m_live = 0;
    m_bytes = 0;
}

// Copies the live entries in order and gives them new name offsets, so equal times keep their
// order. Positions change, so it runs only as an update ends: 10,000 entries with 4,000 live have
// 6,000 gone and are compacted, while 5,000 with 1,000 live have 4,000 gone and wait.
void OlderIndex::compact() {
    std::vector<Entry> entries;
    entries.reserve(m_live);
    std::string names;
    names.reserve(m_names.size() * m_live / std::max<std::size_t>(1, m_entries.size()) + 64);
    for (std::size_t i = first(); i < end(); i = next(i)) {
        Entry e = m_entries[i];
        e.nameAt = std::uint32_t(names.size());
        names.append(m_names.data() + m_entries[i].nameAt, m_entries[i].nameSize);
        entries.push_back(e);
    }
    m_entries = std::move(entries);
    m_names = std::move(names);
    m_head = 0;
}

void OlderIndex::takeIncoming() {
    if (!m_replacedNames.empty()) {
        // A move replaced a namesake: the old picture is gone. One pass for
        // all of them, before the newcomers join.
        const QSet<QByteArray> replaced(m_replacedNames.begin(), m_replacedNames.end());
        m_replacedNames.clear();
        for (std::size_t i = first(); i < end(); i = next(i))
            if (replaced.contains(name(i).toByteArray()))
                drop(i);
    }
    if (m_incoming.empty())
        return;
    const auto byAge = less;
    std::sort(m_incoming.begin(), m_incoming.end(), byAge);
    for (const Entry& e : m_incoming)
        m_bytes += e.facts.bytes;
    std::size_t last = end();
    while (last > m_head && m_entries[last - 1].gone)
        --last;
    // Gone entries at the tail were passed over, so the comparison is with the newest live
    // picture. An equal time counts as newer, since the newcomer's name lies further on in
    // m_names.
    const bool newest = last == m_head || !less(m_incoming.front(), m_entries[last - 1]);
    m_live += m_incoming.size();
    if (newest) {
        // The usual case: newer than everything known.
        m_entries.insert(m_entries.end(), m_incoming.begin(), m_incoming.end());
    } else if (m_incoming.size() <= 16) {
        // A few pictures older than the newest known (a camera's clock put
        // right): each goes to its place.
        for (const Entry& e : m_incoming)
            m_entries.insert(std::upper_bound(m_entries.begin() + std::ptrdiff_t(m_head),
                                              m_entries.end(), e, less),
                             e);
    } else {
        // One merge is a single pass, where many separate inserts would each shift the tail. Gone
        // entries stay behind, so the head returns to 0.
        std::vector<Entry> known;
        known.reserve(m_live);
        for (std::size_t i = first(); i < end(); i = next(i))
            known.push_back(m_entries[i]);
        std::vector<Entry> merged;
        merged.reserve(m_live);
        std::merge(known.begin(), known.end(), m_incoming.begin(), m_incoming.end(),
                   std::back_inserter(merged), byAge);
        m_entries = std::move(merged);
        m_head = 0;
    }
    m_incoming.clear();
}

// A failed listing is ignored here: that index stays unlisted, and a later call tries again.
void bringUpToDate(OlderIndexes& indexes, int streams) {
    for (int s = 0; s < streams && s < kMaxStreams; ++s)
        if (indexes[size_t(s)].attached())
            (void)indexes[size_t(s)].bringUpToDate();
}

void detachAll(OlderIndexes& indexes) {
    for (OlderIndex& index : indexes)
        index.detach();
}

} // namespace tq
