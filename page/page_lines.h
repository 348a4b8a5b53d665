#pragma once
// The lines of the page, composed from what an update found.
#include <QByteArray>
#include <QByteArrayList>
#include <array>
#include <optional>

namespace tq {

struct PageInput {
    int streams{1};                        // 1 to 14
    std::array<QByteArray, 14> labels;     // captions, inserted unchanged
    std::array<QByteArray, 14> stampTexts; // default date-and-time texts
    QByteArray scratchSubfolder;           // prefix of every image reference
    // Whole minutes since a stale stream's picture was last written; empty
    // for a stream that is not marked.
    std::array<std::optional<int>, 14> staleMinutes;
    int reloadSeconds{0}; // a browser reloads the page this often; 0: never
};

// The image element of one side ('L' or 'R') of a row.
QByteArray imageLine(const QByteArray& twoDigitNumber, char side,
                     const QByteArray& scratchSubfolder);
// The four or five lines of the row that starts with stream `start`.
QByteArrayList rowLines(int start, const PageInput& in);
QByteArrayList pageLines(const PageInput& in);

} // namespace tq
