#pragma once
// The lines of the page, composed from what an update found.
#include "core/constants.h"

#include <QByteArray>
#include <QByteArrayList>
#include <array>
#include <optional>

namespace tq {

struct PageInput {
    int streams{1};                                 // 1 to 14
    std::array<QByteArray, kMaxStreams> labels;     // captions, inserted unchanged
    std::array<QByteArray, kMaxStreams> stampTexts; // default date-and-time texts
    QByteArray scratchSubfolder;                    // prefix of every image reference
    // Whole minutes since a stale stream's picture was last written; empty
    // for a stream that is not marked.
    std::array<std::optional<int>, kMaxStreams> staleMinutes;
    int reloadSeconds{0}; // a browser reloads the page this often; 0: never
    // The history's index relative to the page; "" without a history.
    QByteArray historyLink;
};

// The image element of stream `index` (0-based) on one side ('L' or 'R') of a row.
QByteArray imageLine(int index, char side, const QByteArray& scratchSubfolder);
// The four or five lines of the row that starts with stream `start`.
QByteArrayList rowLines(int start, const PageInput& in);
QByteArrayList pageLines(const PageInput& in);

} // namespace tq
