/*
 * Builds the HTML of a day page and of the index as lists of lines, leaving the writing to the
 * caller. Both page functions start from head, which opens the body, and close it themselves.
 * Captions and date or time texts pass through escaped, whereas file and folder names go in
 * unchanged and so must already be plain. On a day page the embedded script reads its pictures
 * from the list of links, so that markup and the script have to change together.
 */
#include "history/history_pages.h"
#include "history/history_names.h"

namespace tq::history {
namespace {

// Shared by every page: readable on a phone, the pictures never wider
// than the screen.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:0 auto;padding:0.5em;max-width:70em;line-height:1.4}"
    "img{max-width:100%;height:auto}"
    "nav a{margin-right:1em}"
    "ol.pictures{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:0.5em}"
    "ol.pictures li{text-align:center}"
    "ol.pictures img{display:block;width:10em}"
    "#player{margin:1em 0}"
    "#player img{display:block;margin-bottom:0.5em}"
    "#player button,#player select{font-size:1em;padding:0.3em 0.7em;margin:0.2em}"
    "ul.days{padding-left:1.2em}"
    "section.stream img{width:15em}";

// The player steps through the links of the list below it, so the page
// names each picture once.
constexpr char kPlayerScript[] =
    "(function(){"
    "var links=document.querySelectorAll('ol.pictures a');"
    "var frame=document.getElementById('frame'),at=document.getElementById('at');"
    "var play=document.getElementById('play'),speed=document.getElementById('speed');"
    "var i=0,timer=null;"
    "function show(n){i=(n+links.length)%links.length;frame.src=links[i].getAttribute('href');"
    "frame.alt=links[i].firstElementChild.alt;at.textContent=links[i].dataset.time;}"
    "function stop(){if(timer){clearInterval(timer);timer=null;}play.textContent='Play';}"
    "function start(){stop();timer=setInterval(function(){show(i+1);},1000/Number(speed.value));"
    "play.textContent='Pause';}"
    "play.addEventListener('click',function(){timer?stop():start();});"
    "speed.addEventListener('change',function(){if(timer)start();});"
    "document.getElementById('back').addEventListener('click',function(){stop();show(i-1);});"
    "document.getElementById('forward').addEventListener('click',function(){stop();show(i+1);});"
    "document.addEventListener('keydown',function(e){"
    "if(e.target.tagName==='SELECT')return;"
    "if(e.key===' '||e.key==='k'){e.preventDefault();timer?stop():start();}"
    "else if(e.key==='ArrowRight'||e.key==='l'){stop();show(i+1);}"
    "else if(e.key==='ArrowLeft'||e.key==='j'){stop();show(i-1);}});"
    "window.tqPlayer={show:show,start:start,stop:stop,at:function(){return i;}};"
    "})();";

// The title is inserted as given, so a caller escapes it first. The style goes through a
// QByteArray because two character arrays cannot be joined with +.
QByteArrayList head(const QByteArray& title) {
    return {"<!DOCTYPE html>",
            "<html lang=\"en\">",
            "<head>",
            "<meta charset=\"utf-8\">",
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
            "<title>" + title + "</title>",
            QByteArray("<style>") + kStyle + "</style>",
            "</head>",
            "<body>"};
}

} // namespace

// Working byte by byte suits UTF-8: the bytes of a multi-byte character are all 0x80 or above and
// never match a case. The apostrophe is left alone, so an attribute holding this text must be in
// double quotes.
QByteArray escaped(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text)
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    return out;
}

QByteArrayList dayPageLines(const DayPageInput& in) {
    const QByteArray label = escaped(in.label);
    const QByteArray date = escaped(in.dateText.toUtf8());
    QByteArrayList lines = head(label + ", " + date);
    // Day pages lie in the stream's folder, one level below the index, hence the "../"; the
    // neighbouring days are in the same folder and need only their page name.
    QByteArray nav = "<nav><a href=\"../" + QByteArray(kIndexPage) + "\">All days</a>";
    if (!in.previous.isEmpty())
        nav += " <a href=\"" + dayPage(in.previous) + "\" rel=\"prev\">Previous day</a>";
    if (!in.next.isEmpty())
        nav += " <a href=\"" + dayPage(in.next) + "\" rel=\"next\">Next day</a>";
    lines << nav + "</nav>";
    lines << "<h1>" + label + ", " + date + "</h1>";
    // front() needs a picture, so in.pictures must not be empty. The first one fills the frame in
    // the markup itself, matching the script's starting index of 0 before any key or button is
    // used.
    const DayPicture& first = in.pictures.front();
    const QByteArray folder = in.day + '/';
    lines << "<section id=\"player\" aria-label=\"The day as a time-lapse\">"
          << "<img id=\"frame\" src=\"" + folder + first.copy + "\" alt=\"" + label + " at " +
                 escaped(first.timeText.toUtf8()) + "\">"
          << "<div><button id=\"play\" type=\"button\">Play</button>"
             "<button id=\"back\" type=\"button\">Step back</button>"
             "<button id=\"forward\" type=\"button\">Step forward</button>"
          << "<label>Speed <select id=\"speed\"><option value=\"1\">1 a second</option>"
             "<option value=\"4\" selected>4 a second</option><option value=\"10\">10 a "
             "second</option><option value=\"25\">25 a second</option></select></label>"
          << "<output id=\"at\">" + escaped(first.timeText.toUtf8()) + "</output></div>"
          << "</section>";
    lines << QByteArray("<ol class=\"pictures\">");
    // The script takes href for the frame, data-time for the time shown and the alt of the link's
    // first child, so the thumbnail must stay the first element inside the link.
    for (const DayPicture& p : in.pictures) {
        const QByteArray time = escaped(p.timeText.toUtf8());
        lines << "<li><a href=\"" + folder + p.copy + "\" data-time=\"" + time + "\"><img src=\"" +
                     folder + kThumbnails + p.copy + "\" alt=\"" + label + " at " + time +
                     "\" loading=\"lazy\"></a><time datetime=\"" + in.day + 'T' + p.isoTime +
                     "\">" + time + "</time></li>";
    }
    // The script looks up the list and the player as soon as it runs, so it has to follow both in
    // the page. Stepping wraps around: with 5 pictures, going back from 0 gives (-1 + 5) % 5 = 4.
    // At 4 a second the timer interval is 1000 / 4 = 250 ms.
    lines << "</ol>" << QByteArray("<script>") + kPlayerScript + "</script>"
          << "</body>"
          << "</html>";
    return lines;
}

QByteArrayList indexPageLines(const std::vector<IndexStream>& streams) {
    QByteArrayList lines = head("History");
    lines << "<h1>History</h1>";
    if (streams.empty())
        lines << "<p>No pictures yet.</p>";
    for (const IndexStream& s : streams) {
        const QByteArray label = escaped(s.label);
        lines << "<section class=\"stream\">"
              << "<h2>" + label + "</h2>";
        // Links to the newest day, as days is ordered newest first. A stream lacking either a
        // thumbnail or a day gets no picture, which also keeps front() from being called on an
        // empty list.
        if (!s.newestThumbnail.isEmpty() && !s.days.empty())
            lines << "<a href=\"" + s.folder + dayPage(s.days.front().day) + "\"><img src=\"" +
                         s.newestThumbnail + "\" alt=\"The newest picture of " + label + "\"></a>";
        lines << "<ul class=\"days\">";
        for (const IndexDay& d : s.days)
            lines << "<li><a href=\"" + s.folder + dayPage(d.day) + "\">" +
                         escaped(d.dateText.toUtf8()) + "</a> (" + QByteArray::number(d.pictures) +
                         (d.pictures == 1 ? " picture)" : " pictures)") + "</li>";
        lines << "</ul>"
              << "</section>";
    }
    lines << "</body>"
          << "</html>";
    return lines;
}

} // namespace tq::history
