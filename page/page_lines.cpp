#include "page/page_lines.h"
#include "core/constants.h"
#include "core/numbers.h"

namespace tq {

QByteArray imageLine(int index, char side, const QByteArray& scratchSubfolder) {
    const QByteArray align = side == 'R' ? "right" : "left";
    return "<img align=\"" + align + "\" width=\"45%\" src=\"" + scratchSubfolder +
           scratchFileName(index) + "\" " + "alt=\"No such file\">";
}

QByteArrayList rowLines(int start, const PageInput& in) {
    const bool twoPictures = in.streams > start + 1;
    QByteArray caption;
    if (twoPictures)
        caption = "<p>Next two: <b>" + in.labels[start] + "</b>" + " " + in.stampTexts[start] +
                  " and " + "<b>" + in.labels[start + 1] + "</b>" + " " + in.stampTexts[start + 1];
    else
        caption = "<p>Labels/ datestamps  of next two images: <b>" + in.labels[start] + "</b>" +
                  " " + in.stampTexts[start];
    QByteArrayList lines{caption, "</p>", imageLine(start, 'L', in.scratchSubfolder)};
    if (twoPictures)
        lines << imageLine(start + 1, 'R', in.scratchSubfolder);
    lines << "<br clear=left><br clear=right>";
    return lines;
}

QByteArrayList pageLines(const PageInput& in) {
    QByteArrayList lines{"<html>", "<head>", "</head>", "<body>",
                         QByteArray("<h4>") + " // QM57 ver:" + ver + "</h4>"};
    lines << rowLines(0, in);
    for (int start = 2; start < kMaxStreams; start += 2)
        if (in.streams > start)
            lines << rowLines(start, in);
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
