#pragma once
// Tells when a picture has finished arriving in one of the stream folders, so
// that an update can follow it instead of waiting for the timer.
#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <memory>

namespace tq {

class ArrivalWatcher : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Watches exactly these folders; stream index i is folders[i]. A folder
    // that is missing, or goes (deleted, moved away), is watched again by
    // itself as soon as it is back, and every call watches each folder
    // afresh. A missing folder is no failure (the update reports it); a
    // folder that exists but cannot be watched is, and the others are still
    // watched. Call on the thread the watcher lives on.
    virtual Status setFolders(const QByteArrayList& folders) = 0;

  signals:
    // Stream `streamIndex`'s folder, missing or gone since the last look, is
    // watched again; pictures may already be in it.
    void folderReturned(int streamIndex);
    // A file whose name matches the watcher's pattern was closed after
    // writing, or renamed or moved into stream `streamIndex`'s folder.
    void arrived(int streamIndex, const QByteArray& name);
    // Events were lost; any folder may have new pictures.
    void overflowed();
};

// The system's watcher, reporting names that match `pattern` ('*' and '?',
// letter case ignored). Its signals come from the thread it lives on.
Result<std::unique_ptr<ArrivalWatcher>> makeArrivalWatcher(const QByteArray& pattern,
                                                           QObject* parent = nullptr);

} // namespace tq
