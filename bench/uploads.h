#pragma once
// What the uploads see of the program: uploads refused by a real FTP server
// while updates run back to back, and half-written pictures published while
// a camera that is another user writes in pieces. Needs root, vsftpd, curl
// and setpriv; a figure of -1 means it could not be measured here.
#include <QByteArray>
#include <functional>

namespace bench {

// Something that runs updates on the first three stream folders of a
// Workspace{streamsRoot, web}, back to back until `stop` says so.
using UpdateLoop = std::function<void(const QByteArray& streamsRoot, const QByteArray& web,
                                      const std::function<bool()>& stop)>;

struct Refusals {
    int uploads{-1};
    int refused{-1};
};

// `uploads` pictures through vsftpd, a third of them over one fixed name as
// many cameras do, while `loop` runs.
Refusals refusedUploads(const QByteArray& dir, int uploads, const UpdateLoop& loop);

// `uploads` runs of rsync -t -I --inplace, as nobody, rewriting one picture
// that a sweep would move (its time kept an hour old), while `loop` runs;
// `refused` counts the runs that failed.
Refusals failedRsyncInPlace(const QByteArray& dir, int uploads, const UpdateLoop& loop);

struct HalfWritten {
    int samples{-1};
    int broken{-1};
};

// tq-camsim as nobody writing three streams in 8 pieces 150 ms apart every
// 0.3 s for `seconds`, while `loop` runs; every scratch copy is checked after
// each update.
HalfWritten halfWrittenPublished(const QByteArray& dir, int seconds, const UpdateLoop& loop,
                                 int* updates);

} // namespace bench
