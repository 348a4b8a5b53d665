/*
 * Gives a file or folder a modification time in UTC seconds, through the filesystem library for
 * folders and QFile for files, and ends the test run when that fails.
 */
#include "test_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>

namespace tqtest {

void setMtime(const QByteArray& path, std::int64_t utc) {
    if (QFileInfo(QString::fromUtf8(path)).isDir()) {
        // Folders too: QFile opens files only.
        std::error_code error;
        const auto when =
            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(utc)));
        std::filesystem::last_write_time(std::filesystem::u8path(path.toStdString()), when, error);
        if (error)
            qFatal("cannot set the time of %s", path.constData());
        return;
    }
    QFile f(QString::fromUtf8(path));
    // ExistingOnly makes a wrong path fail here instead of leaving a new empty file behind.
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
        !f.setFileTime(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC),
                       QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", path.constData());
}

} // namespace tqtest
