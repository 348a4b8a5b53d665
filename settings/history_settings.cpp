#include "settings/history_settings.h"
#include "core/numbers.h"
#include "settings/ini_file.h"

#include <optional>

namespace tq {
namespace {
constexpr char kHistory[] = "History";
constexpr char kFolder[] = "Folder";
constexpr char kThumbnailWidth[] = "Thumbnail width";
constexpr char kPictureWidth[] = "Picture width";

// A width from kSmallestCopyWidth up, or 0 where `zeroAllowed`; `text` is
// std::nullopt for a key the file lacks.
std::optional<std::int32_t> checkedWidth(const char* key, const std::optional<QByteArray>& text,
                                         bool zeroAllowed, std::int32_t fallback,
                                         QStringList& complaints) {
    if (!text)
        return fallback;
    const auto n = parseInt32(*text);
    if (n && ((*n >= kSmallestCopyWidth && *n <= kLargestCopyWidth) || (zeroAllowed && *n == 0)))
        return *n;
    complaints << QStringLiteral("In your ini file, \"%1\" in [%2] must be a whole number from "
                                 "%3%4 to %5; the history is off.")
                      .arg(QLatin1String(key), QLatin1String(kHistory),
                           zeroAllowed ? QStringLiteral("0 or ") : QString())
                      .arg(kSmallestCopyWidth)
                      .arg(kLargestCopyWidth);
    return std::nullopt;
}

// Inside the page's folder: no root, no drive, no step up; and nothing the
// live page's link would need to escape.
bool staysInside(const QByteArray& folder) {
    if (folder.startsWith('/') || folder.startsWith('\\') || folder.contains(':'))
        return false;
    for (const char c : folder)
        if (c == '"' || c == '<' || c == '>' || c == '&' || std::uint8_t(c) < 0x20)
            return false;
    QByteArray unified = folder;
    unified.replace('\\', '/');
    for (const QByteArray& part : unified.split('/'))
        if (part == "..")
            return false;
    return true;
}

} // namespace

HistorySettings readHistorySettings(const IniDocument& ini, std::vector<Notice>& notices) {
    HistorySettings h;
    const QByteArray folder = ini.readText(kHistory, kFolder, {}).trimmed();
    if (folder.isEmpty())
        return h; // off: the other keys are not looked at
#ifndef TQ_HISTORY
    h.complaints << QStringLiteral("In your ini file, [%1] asks for the history, which this "
                                   "build of the program does not make yet; it is off.")
                        .arg(QLatin1String(kHistory));
#endif
    if (!staysInside(folder))
        h.complaints << QStringLiteral("In your ini file, \"%1\" in [%2] must be a folder inside "
                                       "the page's folder, such as history/; the history is off.")
                            .arg(QLatin1String(kFolder), QLatin1String(kHistory));
    const auto thumbnail =
        checkedWidth(kThumbnailWidth,
                     ini.contains(kHistory, kThumbnailWidth)
                         ? std::optional(ini.readText(kHistory, kThumbnailWidth, {}))
                         : std::nullopt,
                     false, h.thumbnailWidth, h.complaints);
    const auto picture = checkedWidth(kPictureWidth,
                                      ini.contains(kHistory, kPictureWidth)
                                          ? std::optional(ini.readText(kHistory, kPictureWidth, {}))
                                          : std::nullopt,
                                      true, h.pictureWidth, h.complaints);
    for (const QString& complaint : h.complaints)
        notices.push_back({Notice::Kind::Line, complaint});
    if (!h.complaints.isEmpty())
        return h;
    h.folder = folder.endsWith('/') || folder.endsWith('\\') ? folder : folder + '/';
    h.thumbnailWidth = *thumbnail;
    h.pictureWidth = *picture;
    return h;
}

} // namespace tq
