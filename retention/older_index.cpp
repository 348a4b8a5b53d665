/*
 * Keeps one stream's pictures in memory by last write, so that the oldest are found without
 * listing the folder at each update. An update runs attach(), then namesake() before and moved()
 * after each move, then bringUpToDate(), then walks and drops, and ends with detach(), which notes
 * the folder's time for the next attach() to compare. Entries lie in two sorted parts, m_entries
 * and m_late, walked as one sequence of positions. drop() only marks an entry, so positions hold
 * while deleting goes on; taking in newcomers, compacting and clearing end them.
 */
#include "retention/older_index.h"

#include <QHashFunctions>
#include <algorithm>
#include <limits>

namespace tq {
namespace {

// Late arrivals kept apart at most (or a 32nd of the pictures, if more)
// before they join the rest: each one costs a shift of those before it.
constexpr std::size_t kMostLateApart = 4096;

} // namespace

// The folder's own time tells whether someone else added or removed files: if detach() stored 500,
// then 500 here keeps the list and 501 clears it. The sweep's moves must come after this call, or
// they would look like another's work.
void OlderIndex::attach(const fs::Folder& stream, const QByteArray& name,
                        const QByteArray& olderPath) {
    auto folder = std::make_unique<fs::PictureFolder>(stream, name, olderPath);
    const auto facts = folder->facts();
    if (!facts) {
        m_folder.reset();
        return;
    }
    if (olderPath != m_path || facts->mtimeNs != m_seenMtimeNs ||
        facts->device != m_folderFacts.device)
        clear();
    m_path = olderPath;
    m_folderFacts = *facts;
    m_folder = std::move(folder);
}

std::optional<fs::FileFacts> OlderIndex::namesake(QByteArrayView name) const {
    if (!m_listed || !m_folder)
        return std::nullopt;
    return m_folder->regularFile(name);
}

void OlderIndex::moved(QByteArrayView name, const std::optional<fs::FileFacts>& replaced) {
    if (!m_listed || !m_folder)
        return; // the listing to come sees it
    // Read after the move, so these are the newcomer's facts. A file that has vanished again adds
    // no entry, yet the one it replaced is still dropped.
    const auto facts = m_folder->regularFile(name);
    if (replaced)
        m_replaced.push_back({name.toByteArray(), *replaced});
    if (facts && std::size_t(name.size()) <= kMostNameBytes)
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
            if (std::size_t(name.size()) <= kMostNameBytes)
                m_entries.push_back(makeEntry(name, f));
        });
    if (!listed) {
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

std::size_t OlderIndex::liveMain(std::size_t from) const {
    for (std::size_t i = from; i < m_entries.size(); ++i)
        if (!m_entries[i].gone)
            return i;
    return kEnd;
}

std::size_t OlderIndex::liveLate(std::size_t from) const {
    for (std::size_t i = from; i < m_late.size(); ++i)
        if (!m_late[i].gone)
            return kLate + i;
    return kEnd;
}

std::size_t OlderIndex::older(std::size_t a, std::size_t b) const {
    if (a == kEnd || b == kEnd)
        return std::min(a, b);
    return less(entry(a), entry(b)) ? a : b;
}

std::size_t OlderIndex::first() const {
    return older(liveMain(m_head), liveLate(0));
}

// Works from a dropped entry too, as it keeps its place and time: callers drop `i`, then ask for
// the next. From main entry 5 the candidates are the first live main one from 6 on and the first
// live late one sorting after 5.
std::size_t OlderIndex::next(std::size_t i) const {
    if (m_late.empty())
        return liveMain(i + 1);
    // The next of its own part, or the first of the other one after it.
    const Entry& e = entry(i);
    if (i >= kLate) {
        // Starts at m_head because the dropped entries before it may be out of order with the
        // rest, see takeIncoming().
        const auto after =
            std::upper_bound(m_entries.begin() + std::ptrdiff_t(m_head), m_entries.end(), e, less);
        return older(liveLate(i - kLate + 1), liveMain(std::size_t(after - m_entries.begin())));
    }
    const auto after = std::upper_bound(m_late.begin(), m_late.end(), e, less);
    return older(liveMain(i + 1), liveLate(std::size_t(after - m_late.begin())));
}

QByteArrayView OlderIndex::name(std::size_t i) const {
    const Entry& e = entry(i);
    return QByteArrayView(m_names.data() + e.nameAt, e.nameSize);
}

void OlderIndex::drop(std::size_t i) {
    Entry& e = entry(i);
    // A second drop must not take the bytes and the count off twice.
    if (e.gone)
        return;
    e.gone = true;
    m_bytes -= e.facts.bytes;
    --m_live;
    // Late positions start at kLate and do not touch m_head. With no live entry left, kEnd is cut
    // to the size, so that m_head stays a valid start for the searches.
    if (i == m_head)
        m_head = std::min(liveMain(i + 1), m_entries.size());
}

void OlderIndex::markFailed(std::size_t i) {
    entry(i).failed = true;
    m_failed.push_back(i);
}

// The entries are left in place so that a walk under way can go on; detach() or the next
// bringUpToDate() clears them.
void OlderIndex::forget() {
    m_listed = false;
}

void OlderIndex::detach() {
    // Done before takeIncoming(), which may move entries and leave the kept positions pointing at
    // others.
    for (std::size_t i : m_failed)
        entry(i).failed = false;
    m_failed.clear();
    if (m_folder) {
        const auto facts = m_folder->facts();
        // Read after the sweep's moves and deletions, so that these do not count as changes at the
        // next attach(). Where it cannot be read, -1 makes the times differ and the folder is
        // listed again.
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
    const std::size_t dead = m_entries.size() + m_late.size() - m_live;
    // With 6,000 of 10,000 entries dropped, 6,000 > 4,000 and it compacts; with 4,000 dropped it
    // waits.
    if (dead > m_live && dead > 4096)
        compact();
}

OlderIndex::Entry OlderIndex::makeEntry(QByteArrayView name, const fs::FileFacts& facts) {
    Entry e;
    e.facts = facts;
    e.nameAt = std::uint32_t(m_names.size());
    e.nameSize = std::uint16_t(name.size());
    e.nameHash = hashOf(name);
    m_names.append(name.data(), size_t(name.size()));
    return e;
}

std::uint16_t OlderIndex::hashOf(QByteArrayView name) {
    return std::uint16_t(qHash(name));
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
    m_late = {};
    m_incoming = {};
    m_replaced.clear();
    m_failed.clear();
    m_names = {};
    m_head = m_live = 0;
    m_bytes = 0;
}

// The walk yields the live entries of both parts in order, so the copy needs no sorting. Positions
// held from before mean nothing afterwards.
void OlderIndex::compact() {
    std::vector<Entry> entries;
    entries.reserve(m_live);
    std::string names;
    const std::size_t all = std::max<std::size_t>(1, m_entries.size() + m_late.size());
    // An estimate by share: 200,000 bytes of names with 4,000 of 10,000 entries live reserve
    // 80,064. The max() above avoids dividing by zero.
    names.reserve(m_names.size() * m_live / all + 64);
    for (std::size_t i = first(); i != end(); i = next(i)) {
        Entry e = entry(i);
        // Names are laid down in walking order, so less() still settles ties as before.
        e.nameAt = std::uint32_t(names.size());
        names.append(m_names.data() + entry(i).nameAt, entry(i).nameSize);
        entries.push_back(e);
    }
    m_entries = std::move(entries);
    m_late = {};
    m_names = std::move(names);
    m_head = 0;
}

// Bisecting by time leaves few candidates and the hash spares most name comparisons, but only an
// equal name drops an entry. Without a match there, the last loop tries every live one.
void OlderIndex::dropNamesake(const Replaced& replaced) {
    const std::uint16_t hash = hashOf(replaced.name);
    const auto named = [&](std::size_t i) {
        const Entry& e = entry(i);
        return !e.gone && e.nameHash == hash && name(i) == replaced.name;
    };
    // Found where its last write puts it, in either part.
    const auto before = [](const Entry& e, std::int64_t ns) { return e.facts.mtimeNs < ns; };
    const std::int64_t ns = replaced.facts.mtimeNs;
    for (auto it = std::lower_bound(m_entries.begin() + std::ptrdiff_t(m_head), m_entries.end(), ns,
                                    before);
         it != m_entries.end() && it->facts.mtimeNs == ns; ++it)
        if (named(std::size_t(it - m_entries.begin())))
            return drop(std::size_t(it - m_entries.begin()));
    for (auto it = std::lower_bound(m_late.begin(), m_late.end(), ns, before);
         it != m_late.end() && it->facts.mtimeNs == ns; ++it)
        if (named(kLate + std::size_t(it - m_late.begin())))
            return drop(kLate + std::size_t(it - m_late.begin()));
    // Rewritten in place since it was listed: its name alone tells.
    for (std::size_t i = first(); i != end(); i = next(i))
        if (named(i))
            return drop(i);
}

void OlderIndex::takeIncoming() {
    // A move replaced a namesake: the old picture is gone, before the
    // newcomers join.
    for (const Replaced& r : m_replaced)
        dropNamesake(r);
    m_replaced.clear();
    if (m_incoming.empty())
        return;
    std::sort(m_incoming.begin(), m_incoming.end(), less);
    for (const Entry& e : m_incoming)
        m_bytes += e.facts.bytes;
    m_live += m_incoming.size();
    // Gone ones at the end go first, so that the part stays in order.
    std::size_t last = m_entries.size();
    while (last > m_head && m_entries[last - 1].gone)
        --last;
    m_entries.resize(last);
    // The usual case: newer than everything known, at the end. The others
    // join the late ones.
    const auto newer = last == m_head ? m_incoming.begin()
                                      : std::upper_bound(m_incoming.begin(), m_incoming.end(),
                                                         m_entries.back(), less);
    // With 100 the newest known and arrivals at 90, 105 and 110, the last two go to the end and 90
    // joins m_late. With no live main entry, all go to the end, even if dropped ones before m_head
    // are newer.
    m_entries.insert(m_entries.end(), newer, m_incoming.end());
    if (newer != m_incoming.begin()) {
        const std::size_t had = m_late.size();
        m_late.insert(m_late.end(), m_incoming.begin(), newer);
        std::inplace_merge(m_late.begin(), m_late.begin() + std::ptrdiff_t(had), m_late.end(),
                           less);
    }
    m_incoming.clear();
    // 320,000 live pictures allow 10,000 late ones; up to 131,072 the limit is 4,096.
    if (m_late.size() > std::max(kMostLateApart, m_live / 32))
        compact();
}

// A failure is passed over here: the index stays unlisted, and Retention::apply() tries again and
// posts the reason.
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
