#pragma once
// Bytes written over a file as saveLines writes its lines (see
// file_system.h): a temporary file beside it renamed over it, so that no one
// ever sees it half-written, links and hard links as the rule for them says.
#include "platform/file_system.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tq::fs {

Status saveBytes(const QByteArray& path, QByteArrayView data,
                 Durability durability = Durability::Atomic);

// The folder `path`, made when missing (its parent must exist). A link in
// its place is refused, whoever made it.
Status makeFolder(const QByteArray& path);

} // namespace tq::fs
