// A shared value that threads hand over to each other: loaded, stored and
// swapped under a lock of its own.
//
// std::atomic<std::shared_ptr> would do, but this standard library's load
// releases its internal lock without ordering, so a later store is not
// ordered after the load's read (the thread sanitizer reports it). The
// values kept this way are read a few times per call, where a lock costs
// nothing that shows.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace torvane::base {

template <class T>
class LockedShared {
 public:
  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<T> value) {
    std::shared_ptr<T> old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
    // The old value, perhaps the last owner of it, goes outside the lock.
  }
  // Stores `desired` when the value is `expected` (the same object or both
  // empty) and says so; otherwise `expected` becomes the value.
  bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
    std::shared_ptr<T> old;
    std::lock_guard lock(mutex_);
    if (value_ != expected) {
      expected = value_;
      return false;
    }
    old = std::exchange(value_, std::move(desired));
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace torvane::base
