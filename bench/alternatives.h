#pragma once
// The same job done other ways, to measure the program against.
#include "dataset.h"

#include <QByteArrayList>

namespace bench {

enum class Sweep {
    Rename,       // the floor: one rename per older picture
    CopyAndDelete // each older picture copied into Older, then deleted
};

// One listing of each stream with readdir + fstatat on the directory's
// descriptor, the sweep, one copy of each current picture, one write of the
// page: the least the job needs.
void directUpdate(const Workspace& w, int streams, Sweep sweep, const QByteArrayList& page);

// find, mv and cp in bash, on the same layout. Returns false when it failed.
bool shellUpdate(const Workspace& w, int streams, const QByteArray& scriptPath);

} // namespace bench
