/*
 * Writes the page as a list of HTML lines. pageLines makes the frame around the rows and calls
 * rowLines for each pair of streams, which takes a stream's stamp from captionStamp and its
 * picture from imageLine. Everything comes from the PageInput, and no state is kept between calls.
 */
#include "page/page_lines.h"
#include "core/constants.h"
#include "core/numbers.h"

namespace tq {

QByteArray imageLine(int index, char side, const QByteArray& scratchSubfolder) {
    // Any side other than 'R' counts as left. At 45% each, two pictures fit next to each other.
    const QByteArray align = side == 'R' ? "right" : "left";
    return "<img align=\"" + align + "\" width=\"45%\" src=\"" + scratchSubfolder +
           scratchFileName(index) + "\" " + "alt=\"No such file\">";
}

namespace {
// A stale stream's stamp carries the mark right after it.
QByteArray captionStamp(int stream, const PageInput& in) {
    const std::optional<int>& stale = in.staleMinutes[stream];
    // Tests for presence, not for a non-zero value: 0 minutes still gets the mark.
    if (!stale)
        return in.stampTexts[stream];
    return in.stampTexts[stream] + " <b class=\"stale\">(no new picture for " +
           QByteArray::number(*stale) + " min)</b>";
}
} // namespace

QByteArrayList rowLines(int start, const PageInput& in) {
    // Stream start + 1 is read only when it is in use; with 3 streams, the row that starts at 2
    // has one picture.
    const bool twoPictures = in.streams > start + 1;
    QByteArray caption;
    if (twoPictures)
        caption = "<p>Next two: <b>" + in.labels[start] + "</b>" + " " + captionStamp(start, in) +
                  " and " + "<b>" + in.labels[start + 1] + "</b>" + " " +
                  captionStamp(start + 1, in);
    else
        caption = "<p>Labels/ datestamps  of next two images: <b>" + in.labels[start] + "</b>" +
                  " " + captionStamp(start, in);
    QByteArrayList lines{caption, "</p>", imageLine(start, 'L', in.scratchSubfolder)};
    if (twoPictures)
        lines << imageLine(start + 1, 'R', in.scratchSubfolder);
    // Ends both floats, so the next row's caption starts below the pictures.
    lines << "<br clear=left><br clear=right>";
    return lines;
}

QByteArrayList pageLines(const PageInput& in) {
    QByteArrayList lines{"<html>", "<head>"};
    // Zero or less leaves the tag out, so the page does not reload itself.
    if (in.reloadSeconds >= 1)
        lines << "<meta http-equiv=\"refresh\" content=\"" + QByteArray::number(in.reloadSeconds) +
                     "\">";
    lines << "</head>"
          << "<body>" << QByteArray("<h4>") + " // QM57 ver:" + ver + "</h4>";
    // The row at 0 is written whatever streams says. With 5 streams the loop then adds the rows at
    // 2 and 4, the last with one picture.
    lines << rowLines(0, in);
    for (int start = 2; start < kMaxStreams; start += 2)
        if (in.streams > start)
            lines << rowLines(start, in);
    if (!in.historyLink.isEmpty())
        lines << "<p><a href=\"" + in.historyLink + "\">Earlier pictures, day by day</a></p>";
    lines << "<p>Date/time stamps give time the file was created"
          << "on the machine they reside on, according to the"
          << "system clock of that machine. (This may be an issue"
          << "if you are FTP'ing images across time zones.)"
          << "</p>";
    lines << QByteArray("<p>Created with QM57, version ") + ver + ", "
          << "from...<br>https://tilequay.example/<br><br>"
          << "Processes images from user defined locations,"
          << "typically the destinations of some FTP writes, "
          << "and creates the page of HTML behind what you "
          << "are reading, to be served by the process of the "
          << "site manager's choosing.</p>";
    lines << "</body>"
          << "</html>";
    return lines;
}

} // namespace tq
