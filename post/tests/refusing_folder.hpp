// A folder that refuses new files for as long as a test holds it: what the
// table folder's write failures are tested against.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace torvane::post::testing {

// Root ignores permission bits, so as root the folder gets the immutable flag
// (which refuses new files even to root); otherwise it keeps only its read and
// search rights. Both are taken back when the holder goes.
class RefusingFolder {
 public:
  explicit RefusingFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
      immutable_ = set_immutable(true);
      refuses_ = immutable_;
    } else {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      refuses_ = true;
    }
  }
  ~RefusingFolder() {
    if (immutable_) set_immutable(false);
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

  // False when running as root where the folder cannot be made immutable:
  // the test has nothing to show there and is skipped.
  bool refuses() const { return refuses_; }

 private:
  bool set_immutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  bool immutable_ = false;
  bool refuses_ = false;
};

}  // namespace torvane::post::testing
