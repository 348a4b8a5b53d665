#pragma once
// The history's pages: one per stream and day with its player, and the
// index. Plain HTML with its style and a little script inside: no external
// resource, no server script, so they work from the disk and any static host.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <vector>

namespace tq::history {

struct DayPicture {
    QByteArray copy;    // its copy's name in the day's folder
    QString timeText;   // in the user's regional settings
    QByteArray isoTime; // "hh:mm:ss"
};

struct DayPageInput {
    QByteArray label;    // the stream's caption, as the settings hold it
    QByteArray day;      // yyyy-mm-dd
    QString dateText;    // in the user's regional settings
    QByteArray previous; // the days before and after it, "" for none
    QByteArray next;
    std::vector<DayPicture> pictures; // in time order, at least one
};

QByteArrayList dayPageLines(const DayPageInput& in);

struct IndexDay {
    QByteArray day;
    QString dateText;
    int pictures{0};
};

struct IndexStream {
    QByteArray folder; // "01/"
    QByteArray label;
    QByteArray newestThumbnail; // relative to the index, "" for none
    std::vector<IndexDay> days; // newest first
};

QByteArrayList indexPageLines(const std::vector<IndexStream>& streams);

// `text` with &, <, > and " written as HTML entities.
QByteArray escaped(QByteArrayView text);

} // namespace tq::history
