/*
 * Ties a file lock to an object's lifetime: lock_folder opens the file, gives the descriptor to a
 * FolderLock and then tries flock, and destroying or overwriting that object closes the
 * descriptor. A descriptor of -1 marks a moved-from object, which closes nothing.
 */
#include "base/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane::base {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

expected<FolderLock, FileError> lock_folder(const std::filesystem::path& folder, const char* lock_file_name) {
  const std::filesystem::path path = folder / lock_file_name;
  auto fail = [&](int err) {
    return unexpected(FileError{path, std::error_code(err, std::generic_category()), std::strerror(err)});
  };
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  // The descriptor has its owner before flock is tried, so the failing return below closes it too,
  // after errno has been read.
  FolderLock lock(fd);
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) return fail(errno == EWOULDBLOCK ? EAGAIN : errno);
  return lock;
}

bool held_by_another_process(const FileError& error) {
  // Only opening the lock file fails so; flock fails with none of these.
  switch (error.code.value()) {
    case EAGAIN:
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case ENXIO:
      return error.code.category() == std::generic_category();
    default:
      return false;
  }
}

}  // namespace torvane::base
