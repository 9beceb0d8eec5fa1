// Data-parallel loops over an index range on oneTBB, in an arena of the width
// the caller asks. A body reports failure as a value; an exception thrown by a
// body is caught and becomes an error, so none ever leaves the loop.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::base {

// A body for one index: returns success, or an error that stops the loop.
using IndexResult = expected<void, Error>;

// A non-owning reference to a callable IndexResult(std::size_t).
class IndexBody {
 public:
  // Refers to `f`, which must outlive the call it is passed to (a lambda
  // written in the call's arguments does).
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, IndexBody> &&
             std::is_invocable_r_v<IndexResult, std::remove_reference_t<F>&, std::size_t>)
  IndexBody(F&& f)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, std::size_t i) -> IndexResult { return (*static_cast<std::remove_reference_t<F>*>(o))(i); }) {}
  IndexResult operator()(std::size_t i) const { return call_(object_, i); }

 private:
  void* object_;
  IndexResult (*call_)(void*, std::size_t);
};

// The number of CPUs the process may run on: the calling thread's affinity
// mask (which a process limited by taskset or a container's cpuset inherits),
// the machine's count when the mask cannot be read, at least 1. Every pool
// of the process takes its width from it (the nester's, the command
// workers', the batch and check workers'), so that a process given 2 CPUs
// does not run 8 busy threads on them.
std::size_t usable_cpus();

// For tests only: usable_cpus() answers `n` from now on (0: the affinity
// mask again), so that a test can run how a machine of that many CPUs is
// shared out on the machine it has.
void set_usable_cpus_for_tests(std::size_t n);

// Limits the width of every loop that the calling thread starts while the
// object lives (a loop's own width and usable_cpus() still bound it); the
// nester hands its optimizer thread its share of the CPUs this way. Scopes
// nest: the innermost limit holds.
class ThreadWidthLimit {
 public:
  explicit ThreadWidthLimit(std::size_t width);  // 0 is read as 1
  ~ThreadWidthLimit();
  ThreadWidthLimit(const ThreadWidthLimit&) = delete;
  ThreadWidthLimit& operator=(const ThreadWidthLimit&) = delete;

 private:
  std::size_t outer_;
};

// The count of CPUs set in the first `bytes` bytes of an affinity mask, at
// least 1; the part of usable_cpus that reads no system state.
std::size_t cpus_in_mask(const void* mask, std::size_t bytes);

// Runs body(i) for every i in [begin, end) on at most `width` threads (0: as
// many as the process may use; never more than usable_cpus()), the calling thread among them; returns when all
// are done. After a body fails no new index is started, and the error of the
// lowest failed index among those that ran is returned. When the threads
// cannot be set up before any body ran, the loop runs on the calling thread.
IndexResult parallel_for(std::size_t begin, std::size_t end, std::size_t width, IndexBody body);

// A thread pool of a fixed width kept for many loops, so that a caller that
// runs a loop every few milliseconds does not set a pool up for each one.
// Its loops behave as parallel_for's with the same width; one loop at a time.
class ParallelArena {
 public:
  explicit ParallelArena(std::size_t width);  // 0: as many as the process may use
  ~ParallelArena();
  ParallelArena(ParallelArena&&) noexcept;
  ParallelArena& operator=(ParallelArena&&) noexcept;
  ParallelArena(const ParallelArena&) = delete;
  ParallelArena& operator=(const ParallelArena&) = delete;

  std::size_t width() const { return width_; }
  IndexResult parallel_for(std::size_t begin, std::size_t end, IndexBody body);
  template <class F>
    requires std::is_invocable_r_v<void, F&, std::size_t> && (!std::is_invocable_r_v<IndexResult, F&, std::size_t>)
  IndexResult parallel_for(std::size_t begin, std::size_t end, F&& body) {
    auto wrapped = [&body](std::size_t i) -> IndexResult {
      body(i);
      return {};
    };
    return parallel_for(begin, end, IndexBody(wrapped));
  }

 private:
  struct Pool;
  std::size_t width_;
  std::unique_ptr<Pool> pool_;  // set up at the first loop
};

// The same loop on plain std::jthread workers instead of oneTBB, with the
// same results. parallel_for runs this form in the thread-sanitizer build,
// where oneTBB (not built with the sanitizer) would report races of its own.
IndexResult parallel_for_on_threads(std::size_t begin, std::size_t end, std::size_t width, IndexBody body);

// The same for a body that cannot fail: void(std::size_t). An exception that
// it throws still stops the loop and comes back as the error.
template <class F>
  requires std::is_invocable_r_v<void, F&, std::size_t> && (!std::is_invocable_r_v<IndexResult, F&, std::size_t>)
IndexResult parallel_for(std::size_t begin, std::size_t end, std::size_t width, F&& body) {
  auto wrapped = [&body](std::size_t i) -> IndexResult {
    body(i);
    return {};
  };
  return parallel_for(begin, end, width, IndexBody(wrapped));
}

}  // namespace torvane::base
