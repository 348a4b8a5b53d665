#pragma once
// The steps of a careful replacement (careful_replace.h) as a system takes
// them, each on the one target it found. Failures carry the system's reason
// and code; the replacement adds the program's message.
#include "platform/result.h"

#include <QByteArray>

namespace tq::fs {

class ReplaceSite {
  public:
    virtual ~ReplaceSite() = default;

    // Finds the file at `path` (every link on the way passing the rule for
    // links) and holds on to its folder.
    virtual Status find(const QByteArray& path) = 0;
    virtual bool exists() const = 0;
    // Nothing there whose content, mode or owner carries over: no file, or
    // one replaced itself (a link on Windows, anything but a regular file on
    // POSIX systems).
    virtual bool replacedWhole() const = 0;
    // It has other names (hard links), or the system cannot tell.
    virtual bool linkedElsewhere() const = 0;
    // Whether the user may write it (see checkWritable in file_system.h).
    virtual Status checkWritable() const = 0;

    // A new file beside the target, as any new file is made.
    virtual Status createTemporary() = 0;
    // Whether a target that no file can be made beside is written in place
    // instead, as `noTemporary` tells.
    virtual bool inPlaceWhenNoTemporary(const Failure& noTemporary) const = 0;
    // Gives the temporary file the target's owner and group; false when the
    // system does not let them be given.
    virtual bool giveOwner() = 0;
    // Then the target's mode or attributes.
    virtual Status giveMode() = 0;
    virtual void discardTemporary() = 0;
    virtual Status closeTemporary(bool flush) = 0;
    // The temporary file renamed over the target.
    virtual Status renameOver(bool flush) = 0;

    // The very file found, opened to be written in place.
    virtual Status openInPlace() = 0;
    // Ends it where the new content ends; flushed when asked; closed.
    virtual Status finishInPlace(bool flush) = 0;

    // renameOver failed because a reader holds the target so that it cannot
    // be renamed over (a web server on Windows); then, where the target
    // exists, its content is written in place from the temporary file.
    virtual bool heldByReader(const Failure& renameFailed) const = 0;
    virtual Status openTargetToWrite() = 0;
    virtual Status copyTemporaryIntoTarget() = 0;
};

} // namespace tq::fs
