// A limit on the size of the files this process writes, for one scope: a
// write past it fails part way with "File too large" (EFBIG) instead of the
// signal that would end the test.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace torvane::base::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before_;
    small.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Whether the limit holds.
  bool set() const { return set_; }

 private:
  rlimit before_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool set_ = false;
};

}  // namespace torvane::base::testing
