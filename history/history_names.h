#pragma once
// Every name in the history folder, made in one place:
//   index.htm                         the streams and their days
//   <stream>/<day>.htm                one day's page and player
//   <stream>/<day>/<copy>             the web-sized copies
//   <stream>/<day>/thumbs/<copy>      the thumbnails
// <stream> is 01 to 14, <day> yyyy-mm-dd, <copy> hhmmss- and the picture's
// name in letters, digits, "-", "_" and "." alone, so that no name needs
// escaping in a page or a link.
#include "core/date_time.h"
#include "settings/history_settings.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tq::history {

inline constexpr const char* kIndexPage = kHistoryIndexPage;
inline constexpr char kThumbnails[] = "thumbs/";

QByteArray streamFolder(int stream); // "01/"
QByteArray dayName(const CivilDateTime& local);
bool isDayName(QByteArrayView name);
QByteArray copyName(const CivilDateTime& local, QByteArrayView pictureName);
QByteArray dayPage(QByteArrayView day); // "<day>.htm"

} // namespace tq::history
