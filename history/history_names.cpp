/*
 * Turns a stream's index, a local time and a picture's name into the names used in the history
 * folder. These functions share no state, so the same input gives the same name on each run.
 */
#include "history/history_names.h"
#include "core/numbers.h"

#include <QCryptographicHash>

namespace tq::history {
namespace {

constexpr int kLongestName = 80;

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

} // namespace

QByteArray streamFolder(int stream) {
    return twoDigitNumber(std::uint8_t(stream + 1)) + '/';
}

QByteArray dayName(const CivilDateTime& local) {
    return QByteArray::number(local.year).rightJustified(4, '0') + '-' +
           twoDigitNumber(std::uint8_t(local.month)) + '-' +
           twoDigitNumber(std::uint8_t(local.day));
}

// Tests the shape only: 2024-01-05 passes, while 2024-1-5 fails on its size before name[4] and
// name[7] are read.
bool isDayName(QByteArrayView name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

QByteArray copyName(const CivilDateTime& local, QByteArrayView pictureName) {
    QByteArray stem = pictureName.toByteArray();
    if (stem.toLower().endsWith(".jpg"))
        stem.chop(4);
    // A stem that is empty, too long or altered gets 12 hex digits from the hash of the full
    // original name: "cam 1.JPG" at 09:05:07 becomes 090507-cam_1- followed by those digits and
    // .jpg.
    bool changed = stem.isEmpty() || stem.size() > kLongestName;
    for (char& c : stem)
        if (!plain(c)) {
            c = '_';
            changed = true;
        }
    stem = stem.left(kLongestName);
    // Names changed here could meet: the original's hash keeps them apart.
    if (changed)
        stem += '-' +
                QCryptographicHash::hash(pictureName, QCryptographicHash::Sha256).toHex().left(12);
    return twoDigitNumber(std::uint8_t(local.hour)) + twoDigitNumber(std::uint8_t(local.minute)) +
           twoDigitNumber(std::uint8_t(local.second)) + '-' + stem + ".jpg";
}

QByteArray dayPage(QByteArrayView day) {
    return day.toByteArray() + ".htm";
}

} // namespace tq::history
