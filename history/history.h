#pragma once
// The archive of each stream's Older as a website: per picture a web-sized
// copy and a thumbnail, made once; a page per stream and day; an index.
// Run after the update's page, a bounded amount at a time, newest pictures
// first. Nothing half-made is seen: copies and pages go under temporary
// names and are renamed, pages after the copies they name. What is done is
// what the history folder holds, so a run that was killed is completed by
// the next without making a copy twice; a picture gone from Older takes its
// copies with it, and a day with none left leaves the index.
#include "core/constants.h"
#include "core/date_time.h"
#include "history/decoder_process.h"
#include "platform/regional_settings.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tq {

class Clock;
class UpdateContext;

struct HistoryStream {
    QByteArray label;
    QByteArray olderPath; // the stream's Older, resolved
};

struct HistoryInput {
    QByteArray folder; // the history folder, resolved
    CopySizes sizes;
    std::vector<HistoryStream> streams; // streams 1 to n in use
};

// How much one run does at most; the rest waits for the next one.
struct HistoryBudget {
    int maxPictures{40};
    std::int64_t maxMilliseconds{1'500};
};

class History {
  public:
    // The steps a test may make fail, as a crash there would.
    enum class Step { CopiesMade, PageWritten };
    using FaultHook = std::function<void(Step)>;

    explicit History(Decoder decoder, HistoryBudget budget = {});

    void run(const HistoryInput& in, const RegionalSettings& regional, UpdateContext& ctx);

    // Pictures in Older without copies yet (those that failed left out).
    std::int64_t backlog() const;
    void setFaultHook(FaultHook hook) { m_fault = std::move(hook); }

  private:
    struct Picture {
        QByteArray name;      // in Older
        std::int64_t mtimeNs; // its last write, UTC
        std::int64_t bytes;
        CivilDateTime local;
        QByteArray day, copy;
    };
    struct Stream {
        QByteArray olderPath;
        QByteArray folder; // the history folder it was listed for
        std::int64_t olderMtimeNs{-1};
        bool listed{false};
        std::vector<Picture> pictures;        // what Older holds, oldest first
        QSet<QByteArray> made;                // "day/copy" with both copies there
        QSet<QByteArray> failed;              // "day/copy" whose picture gave none
        std::map<QByteArray, int> pageCopies; // day -> copies its page names
        QSet<QByteArray> dirtyDays;
    };
    static QByteArray key(const Picture& p) { return p.day + '/' + p.copy; }
    bool listOlder(int index, const HistoryInput& in, const Clock& clock, UpdateContext& ctx);
    void listMade(Stream& s, const QByteArray& streamFolder);
    void removeGone(Stream& s, const QByteArray& streamFolder, std::vector<QByteArray>& toDelete);
    bool makeCopies(int index, const Picture& p, const HistoryInput& in, UpdateContext& ctx);
    void writeDayPages(int index, const HistoryInput& in, const RegionalSettings& regional,
                       UpdateContext& ctx);
    void writeIndex(const HistoryInput& in, const RegionalSettings& regional, UpdateContext& ctx);
    void fault(Step step) const {
        if (m_fault)
            m_fault(step);
    }

    Decoder m_decoder;
    HistoryBudget m_budget;
    FaultHook m_fault;
    std::array<Stream, kMaxStreams> m_streams;
    bool m_indexDirty{true};
    QSet<QString> m_told; // failures to write, told once each
    QString m_decoderName{QLatin1String(kDecoderProgramName)};
    bool m_decoderMissing{false};
};

} // namespace tq
