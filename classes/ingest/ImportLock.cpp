#include "ingest/ImportLock.h"

#include "platform/Log.h"
#include "storage/MiscUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor of its own for every holder: flock locks belong to the open file, so two
// holders in one process exclude each other just as two processes do.
int openLockFile() {
  std::string folder = MiscUtils::getLibraryPath();
  MiscUtils::createFoler(folder);
  std::string path = folder + "/import.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) logLine("cannot open %s: %s", path.c_str(), strerror(errno));
  return fd;
}

}  // namespace

ImportLock ImportLock::shared() {
  int fd = openLockFile();
  if (fd >= 0) {
    int rc;
    while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    if (rc != 0) logLine("cannot lock the import lock: %s", strerror(errno));
  }
  return ImportLock(fd);
}

std::optional<ImportLock> ImportLock::exclusiveIfFree() {
  int fd = openLockFile();
  if (fd < 0) return std::nullopt;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return std::nullopt;
  }
  return ImportLock(fd);
}

ImportLock::ImportLock(ImportLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ImportLock& ImportLock::operator=(ImportLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ImportLock::~ImportLock() {
  if (fd_ >= 0) close(fd_);
}
