/*
 * Keeps, for each stream, day folders of picture copies with a page for each day, and an index
 * over the streams. A run lists the older folders, drops copies whose picture has gone, makes
 * missing copies newest first within the budget, rewrites the dirty day pages, then the index, and
 * last deletes the dropped files. The streams' `made`, `failed`, `dirtyDays` and `pageCopies`
 * carry what is done and what is left from one step, and one run, to the next. What fails to be
 * written stays marked and is tried again in a later run.
 */
#include "history/history.h"
#include "core/date_texts.h"
#include "core/update_context.h"
#include "history/history_names.h"
#include "history/history_pages.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/picture_folder.h"
#include "platform/save_bytes.h"

#include <QElapsedTimer>
#include <algorithm>
#include <set>

namespace tq {
namespace {

constexpr char kPictures[] = "*.jpg";
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

QSet<QByteArray> regularFiles(const QByteArray& folder) {
    QSet<QByteArray> names;
    const fs::PictureFolder f(folder);
    if (f.isOpen())
        (void)f.listRegularFiles(kPictures, [&names](QByteArrayView name, const fs::FileFacts&) {
            names.insert(name.toByteArray());
        });
    return names;
}

QString dateTextOf(QByteArrayView day, const RegionalSettings& regional) {
    // `day` must have the form YYYY-MM-DD: the year is read at 0, the month at 5 and the day at 8.
    const CivilDateTime c{
        day.first(4).toInt(), day.sliced(5, 2).toInt(), day.sliced(8, 2).toInt(), 0, 0, 0};
    return shortDateText(encodeDateTime(c), regional);
}

} // namespace

History::History(Decoder decoder, HistoryBudget budget)
    : m_decoder(std::move(decoder)), m_budget(budget) {}

// A picture is waiting while it is in neither set; failed ones do not count, as `run` passes over
// them.
std::int64_t History::backlog() const {
    std::int64_t n = 0;
    for (const Stream& s : m_streams)
        for (const Picture& p : s.pictures)
            n += !s.made.contains(key(p)) && !s.failed.contains(key(p));
    return n;
}

bool History::listOlder(int index, const HistoryInput& in, const Clock& clock, UpdateContext& ctx) {
    Stream& s = m_streams[std::size_t(index)];
    const QByteArray& olderPath = in.streams[std::size_t(index)].olderPath;
    // Another older folder or another history folder makes everything known about the stream void,
    // so it starts from nothing and the next listing reads the disk again.
    if (s.olderPath != olderPath || s.folder != in.folder) {
        s = Stream();
        s.olderPath = olderPath;
        s.folder = in.folder;
    }
    ctx.reach(olderPath);
    // A folder that does not answer now keeps what was known of it: its
    // copies stay until it is listed again.
    const fs::PictureFolder older(olderPath);
    if (!older.isOpen())
        return false;
    const Result<fs::FolderFacts> facts = older.facts();
    if (!facts)
        return false;
    // Adding, removing or renaming a file changes the folder's own last-write time, so an equal
    // time spares the listing.
    if (s.listed && facts->mtimeNs == s.olderMtimeNs)
        return true;
    std::vector<Picture> pictures;
    const Status listed =
        older.listRegularFiles(kPictures, [&](QByteArrayView name, const fs::FileFacts& f) {
            // Rounds down before the epoch too, where plain division would round towards zero: -1
            // ns gives second -1, not 0.
            const std::int64_t seconds =
                f.mtimeNs >= 0 ? f.mtimeNs / kNsPerSecond : -((-f.mtimeNs - 1) / kNsPerSecond) - 1;
            const CivilDateTime local = civilFromLocalSeconds(seconds + clock.utcOffsetAt(seconds));
            pictures.push_back({name.toByteArray(), f.mtimeNs, f.bytes, local,
                                history::dayName(local), history::copyName(local, name)});
        });
    if (!listed)
        return false;
    // Oldest first, with the name settling equal times; the day pages take this order and
    // `writeIndex` walks it backwards for the newest.
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
        return a.mtimeNs != b.mtimeNs ? a.mtimeNs < b.mtimeNs : a.name < b.name;
    });
    s.pictures = std::move(pictures);
    // The time read before the listing, not after: a file added meanwhile gives the folder a later
    // time, and the next run lists it again.
    s.olderMtimeNs = facts->mtimeNs;
    // Only the first listing looks at what is on disk; from then on `made` is kept in memory.
    if (!s.listed) {
        listMade(s, in.folder + history::streamFolder(index));
        s.listed = true;
    }
    return true;
}

// What an earlier run made: both copies there. Every day's page is written
// again, so that a run killed between its copies and its pages is completed.
void History::listMade(Stream& s, const QByteArray& streamFolder) {
    fs::removeLeftoverTemporaries(streamFolder);
    for (const fs::DirEntry& e : fs::listMatching(streamFolder, "*")) {
        if (e.kind == fs::EntryKind::Regular && e.name.endsWith(".htm") &&
            history::isDayName(QByteArrayView(e.name).first(e.name.size() - 4))) {
            const QByteArray day = e.name.left(e.name.size() - 4);
            s.dirtyDays.insert(day);
            // -1 matches no real count, so rewriting that page marks the index dirty, and
            // `writeIndex` leaves the day out until then.
            s.pageCopies[day] = -1; // named by a page of unknown content
        }
        if (e.kind != fs::EntryKind::Folder || !history::isDayName(e.name))
            continue;
        const QByteArray dayFolder = streamFolder + e.name + '/';
        fs::removeLeftoverTemporaries(dayFolder);
        fs::removeLeftoverTemporaries(dayFolder + history::kThumbnails);
        const QSet<QByteArray> thumbnails = regularFiles(dayFolder + history::kThumbnails);
        // A copy without its thumbnail is not entered, so its picture, if still listed, gets both
        // anew.
        for (const QByteArray& copy : regularFiles(dayFolder))
            if (thumbnails.contains(copy))
                s.made.insert(e.name + '/' + copy);
        s.dirtyDays.insert(e.name);
    }
}

// Drops the copies whose picture has left the older folder. Their files are merely noted in
// `toDelete`, since pages on disk still name them, and their days are marked for rewriting.
void History::removeGone(Stream& s, const QByteArray& streamFolder,
                         std::vector<QByteArray>& toDelete) {
    QSet<QByteArray> wanted;
    wanted.reserve(qsizetype(s.pictures.size()));
    for (const Picture& p : s.pictures)
        wanted.insert(key(p));
    for (auto it = s.made.begin(); it != s.made.end();) {
        if (wanted.contains(*it)) {
            ++it;
            continue;
        }
        // An entry is the day, a slash and the copy's name, the form `key` must give too. The
        // thumbnail has the same name in the day's thumbnail folder.
        const qsizetype slash = it->indexOf('/');
        s.dirtyDays.insert(it->left(slash));
        toDelete.push_back(streamFolder + *it);
        toDelete.push_back(streamFolder + it->left(slash + 1) + history::kThumbnails +
                           it->mid(slash + 1));
        it = s.made.erase(it);
    }
    // Forgets the failures of pictures that are gone, so that one coming back under the same key
    // is tried afresh.
    s.failed.intersect(wanted);
}

// Makes and saves one picture's two copies. A fault of the picture puts it in `failed`; a missing
// decoder or a failed write does not, so the picture stays in the backlog for a later run.
bool History::makeCopies(int index, const Picture& p, const HistoryInput& in, UpdateContext& ctx) {
    Stream& s = m_streams[std::size_t(index)];
    const QByteArray source = s.olderPath + p.name;
    MadeCopies made;
    if (p.bytes > kMaxPictureBytes) {
        made.fault = PictureFault::TooManyBytes;
    } else {
        ctx.reach(source);
        const Result<QByteArray> bytes = fs::readWholeFile(source);
        if (!bytes) {
            made.fault = PictureFault::Unreadable;
            made.detail = bytes.failure().reason;
        } else {
            made = m_decoder(*bytes, in.sizes);
        }
    }
    // No decoder: no picture is to blame, and none could be made.
    if (made.fault == PictureFault::DecoderMissing) {
        const QString text =
            QStringLiteral("The history makes no copies: %1 cannot be started (%2).")
                .arg(m_decoderName, made.detail);
        // Told once while it lasts, whatever the system's words.
        if (!m_told.contains(m_decoderName))
            ctx.post(text);
        m_told.insert(m_decoderName);
        // Ends the loop in `run`, as the next picture would fare no better.
        m_decoderMissing = true;
        return false;
    }
    if (!made.ok()) {
        s.failed.insert(key(p));
        ctx.post(pictureFaultSentence(index, source, made.fault, made.detail));
        return false;
    }
    const QByteArray streamFolder = in.folder + history::streamFolder(index);
    const QByteArray dayFolder = streamFolder + p.day + '/';
    const QByteArray thumbnails = dayFolder + history::kThumbnails;
    // The thumbnail first: a copy counts as made once its web-sized copy is there too.
    for (const QByteArray& folder : {in.folder, streamFolder, dayFolder, thumbnails}) {
        ctx.reach(folder);
        if (const Status status = fs::makeFolder(folder); !status) {
            const QString text = QStringLiteral("The history cannot make the folder \"%1\": %2")
                                     .arg(QString::fromUtf8(folder), status.failure().reason);
            if (!m_told.contains(text))
                ctx.post(text);
            m_told.insert(text);
            return false;
        }
    }
    for (const auto& [path, bytes] : {std::pair{thumbnails + p.copy, &made.thumbnail},
                                      std::pair{dayFolder + p.copy, &made.picture}}) {
        ctx.reach(path);
        if (const Status saved = fs::saveBytes(path, *bytes); !saved) {
            const QString text = QStringLiteral("The history cannot write \"%1\": %2")
                                     .arg(QString::fromUtf8(path), saved.failure().reason);
            if (!m_told.contains(text))
                ctx.post(text);
            m_told.insert(text);
            return false;
        }
    }
    s.made.insert(key(p));
    s.dirtyDays.insert(p.day);
    return true;
}

// Brings the stream's pages in line with `made`: each dirty day is written anew, or its page
// deleted when it has no copies left. The maps and sets sort the days by name, which for
// YYYY-MM-DD is also by date, so the neighbours in `days` are the previous and next page.
void History::writeDayPages(int index, const HistoryInput& in, const RegionalSettings& regional,
                            UpdateContext& ctx) {
    Stream& s = m_streams[std::size_t(index)];
    std::map<QByteArray, std::vector<const Picture*>> days;
    for (const Picture& p : s.pictures)
        if (s.made.contains(key(p)))
            days[p.day].push_back(&p);
    // A day that comes or goes changes its neighbours' links.
    std::set<QByteArray> before, after;
    for (const auto& [day, n] : s.pageCopies)
        before.insert(day);
    for (const auto& [day, pictures] : days)
        after.insert(day);
    if (before != after) {
        m_indexDirty = true;
        s.dirtyDays.unite(QSet<QByteArray>(before.begin(), before.end()));
        s.dirtyDays.unite(QSet<QByteArray>(after.begin(), after.end()));
    }
    const QByteArray streamFolder = in.folder + history::streamFolder(index);
    // Goes through a copy, since the loop takes days out of `dirtyDays`.
    for (const QByteArray& day : std::set<QByteArray>(s.dirtyDays.begin(), s.dirtyDays.end())) {
        const QByteArray page = streamFolder + history::dayPage(day);
        ctx.reach(page);
        const auto found = days.find(day);
        if (found == days.end()) {
            fs::deleteFile(page);
            s.pageCopies.erase(day);
            s.dirtyDays.remove(day);
            m_indexDirty = true;
            continue;
        }
        history::DayPageInput page_in;
        page_in.label = in.streams[std::size_t(index)].label;
        page_in.day = day;
        page_in.dateText = dateTextOf(day, regional);
        if (found != days.begin())
            page_in.previous = std::prev(found)->first;
        if (std::next(found) != days.end())
            page_in.next = std::next(found)->first;
        for (const Picture* p : found->second)
            page_in.pictures.push_back(
                {p->copy, timeText(p->local.hour, p->local.minute, p->local.second, regional),
                 QString::asprintf("%02d:%02d:%02d", p->local.hour, p->local.minute,
                                   p->local.second)
                     .toLatin1()});
        if (const Status saved = fs::saveLines(page, history::dayPageLines(page_in)); !saved) {
            const QString text = QStringLiteral("The history cannot write \"%1\": %2")
                                     .arg(QString::fromUtf8(page), saved.failure().reason);
            if (!m_told.contains(text))
                ctx.post(text);
            m_told.insert(text);
            // The day stays dirty, so a later run writes it again.
            continue;
        }
        fault(Step::PageWritten);
        const int count = int(found->second.size());
        // The index shows the counts, so it is rewritten when one changes. A day new to the map
        // starts at 0 here and differs too.
        if (s.pageCopies[day] != count)
            m_indexDirty = true;
        s.pageCopies[day] = count;
        s.dirtyDays.remove(day);
    }
}

void History::writeIndex(const HistoryInput& in, const RegionalSettings& regional,
                         UpdateContext& ctx) {
    std::vector<history::IndexStream> streams;
    for (int i = 0; i < int(in.streams.size()); ++i) {
        const Stream& s = m_streams[std::size_t(i)];
        history::IndexStream out;
        out.folder = history::streamFolder(i);
        out.label = in.streams[std::size_t(i)].label;
        for (auto it = s.pictures.rbegin(); it != s.pictures.rend(); ++it)
            if (s.made.contains(key(*it)) && s.pageCopies.count(it->day) &&
                s.pageCopies.at(it->day) > 0) {
                out.newestThumbnail = out.folder + it->day + '/' + history::kThumbnails + it->copy;
                break;
            }
        for (auto it = s.pageCopies.rbegin(); it != s.pageCopies.rend(); ++it)
            if (it->second > 0)
                out.days.push_back({it->first, dateTextOf(it->first, regional), it->second});
        streams.push_back(std::move(out));
    }
    const QByteArray path = in.folder + history::kIndexPage;
    ctx.reach(path);
    // No copy may have been made yet, so the folder may still be absent.
    Status saved = fs::makeFolder(in.folder);
    if (saved)
        saved = fs::saveLines(path, history::indexPageLines(streams));
    if (!saved) {
        const QString text = QStringLiteral("The history cannot write \"%1\": %2")
                                 .arg(QString::fromUtf8(path), saved.failure().reason);
        if (!m_told.contains(text))
            ctx.post(text);
        m_told.insert(text);
        return;
    }
    // Cleared only after a successful save; after a failure the flag brings the next run back
    // here.
    m_indexDirty = false;
}

void History::run(const HistoryInput& in, const RegionalSettings& regional, UpdateContext& ctx) {
    m_decoderMissing = false; // looked for again at every run
    QElapsedTimer timer;
    timer.start();
    std::vector<QByteArray> toDelete;
    // These point into each stream's `pictures`, which must not change until the loop below is
    // done.
    std::vector<std::pair<int, const Picture*>> todo;
    for (int i = 0; i < int(in.streams.size()) && i < kMaxStreams; ++i) {
        // A folder that cannot be listed is passed over whole, so none of its copies are taken for
        // gone.
        if (!listOlder(i, in, ctx.clock(), ctx))
            continue;
        Stream& s = m_streams[std::size_t(i)];
        removeGone(s, in.folder + history::streamFolder(i), toDelete);
        for (const Picture& p : s.pictures)
            if (!s.made.contains(key(p)) && !s.failed.contains(key(p)))
                todo.emplace_back(i, &p);
    }
    // The backlog newest first, across the streams.
    std::sort(todo.begin(), todo.end(),
              [](const auto& a, const auto& b) { return a.second->mtimeNs > b.second->mtimeNs; });
    int done = 0;
    for (const auto& [i, p] : todo) {
        // Looked at between pictures only, so the one in hand is finished even past the time.
        // Failed attempts count towards `maxPictures` too.
        if (done >= m_budget.maxPictures || timer.elapsed() >= m_budget.maxMilliseconds ||
            m_decoderMissing)
            break;
        makeCopies(i, *p, in, ctx);
        ++done;
    }
    fault(Step::CopiesMade);
    // A stream listed earlier that did not answer this time still has its dirty pages written from
    // what was known.
    for (int i = 0; i < int(in.streams.size()) && i < kMaxStreams; ++i)
        if (m_streams[std::size_t(i)].listed)
            writeDayPages(i, in, regional, ctx);
    if (m_indexDirty)
        writeIndex(in, regional, ctx);
    // Only once no page names them.
    for (const QByteArray& path : toDelete) {
        ctx.reach(path);
        fs::deleteFile(path);
    }
}

} // namespace tq
