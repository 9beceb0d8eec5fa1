// An advisory lock a running program holds on a folder for its whole life, so
// that a second process never writes the same data files beside it: flock on
// a lock file in the folder, taken without waiting and let go when the
// process ends (also when it dies).
#pragma once

#include <filesystem>

#include "base/expected.hpp"
#include "base/files.hpp"

namespace torvane::base {

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  friend expected<FolderLock, FileError> lock_folder(const std::filesystem::path&, const char*);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Takes the lock on `<folder>/<lock_file_name>` (made 0600 when missing; a
// link under that name is not followed). Another process holding it gives the
// error code std::errc::resource_unavailable_try_again.
expected<FolderLock, FileError> lock_folder(const std::filesystem::path& folder, const char* lock_file_name);

// True when `error` says another process holds the lock, or may: a lock
// file this process may not open (another user's, a link, a folder) counts
// as held, since a copy run by its owner could hold it. A folder where no
// lock can be taken at all (no lock support, a full or read-only disk) does
// not.
bool held_by_another_process(const FileError& error);

}  // namespace torvane::base
