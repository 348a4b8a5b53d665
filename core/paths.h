#pragma once
#include <QByteArray>

namespace tq {

// `path` as it resolves from `currentFolder` (which ends with a separator):
// absolute paths stay as they are. The update keeps its own current folder
// instead of the process's, so that a worker thread changes nothing for the
// rest of the program.
QByteArray resolvedPath(const QByteArray& path, const QByteArray& currentFolder);

// "/" appended unless the text already ends in "/" or "\".
QByteArray withSeparator(const QByteArray& folder);

// The process's working folder at start-up, with a trailing "/".
QByteArray startFolder();

} // namespace tq
