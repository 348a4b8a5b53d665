#pragma once
// What the POSIX file services can tell of an open picture, for the rules of
// picture_verdict.h. They only look: no lock of their own, and a lease only
// for the moment of asking, so an uploader's open, write or rename never
// fails and never waits more than that moment because of them.
#include "platform/picture_verdict.h"

#include <cstdint>
#include <optional>
#include <sys/stat.h>

namespace tq::fs::posix {

std::int64_t nanoseconds(const struct timespec& t);

// The version `st` describes.
FileVersion versionOf(const struct stat& st);

// True when another process holds a POSIX write lock on any part of the file.
bool hasForeignWriteLock(int fd);

// Whether the file is open for writing somewhere, as a momentary read lease
// on `fd` (open for reading) tells: refused, or granted and let go at once.
// std::nullopt where the process may not take one (another user's file, a
// network file system).
std::optional<bool> openForWritingElsewhere(int fd);

// What its JPEG structure is, read at `fd` without moving its position.
JpegShape shapeOf(int fd, std::int64_t size);

// The probe over a descriptor open for reading (kept open by the caller).
// `justOpened`, the file as its open told it a moment ago, is the first
// answer of version(); later ones ask again.
class DescriptorProbe final : public PictureProbe {
  public:
    explicit DescriptorProbe(int fd, std::optional<FileVersion> justOpened = std::nullopt)
        : m_fd(fd), m_justOpened(justOpened) {}
    // Either a write lock or a refused lease.
    bool writerAtWork() override;
    std::optional<FileVersion> version() override;
    JpegShape shape(std::int64_t size) override { return shapeOf(m_fd, size); }

  private:
    int m_fd;
    std::optional<FileVersion> m_justOpened;
};

} // namespace tq::fs::posix
