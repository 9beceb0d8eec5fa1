/*
 * Runs a body over an index range on several threads and returns the error of the lowest index
 * that failed. Two engines do this: a oneTBB arena, and plain jthreads that claim indices from a
 * shared counter, used instead when TORVANE_TSAN is defined. Both pass each index through run_one,
 * record errors in a FirstFailure local to the loop, and read it only once the threads are done.
 * Widths come from usable_cpus, narrowed by a limit kept per thread.
 */
#include "base/parallel.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace torvane::base {

namespace {

// Catches everything, because an exception leaving a jthread's function would end the process.
IndexResult run_one(const IndexBody& body, std::size_t i) {
  try {
    return body(i);
  } catch (const std::exception& e) {
    return unexpected(Error{std::string("unexpected failure: ") + e.what()});
  } catch (...) {
    return unexpected(Error{"unexpected failure"});
  }
}

// The first failure by index, shared by the threads of one loop.
class FirstFailure {
 public:
  void record(std::size_t index, Error error) {
    std::lock_guard lock(mutex_);
    // Threads fail in any order: after index 7, a failure at 3 replaces it and one at 5 is then
    // dropped.
    if (!index_ || index < *index_) {
      index_ = index;
      error_ = std::move(error);
    }
    // Relaxed is enough: the flag only tells threads to stop early, and the mutex guards the error
    // itself.
    failed_.store(true, std::memory_order_relaxed);
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Takes no lock and moves the error out, so call it once, after the loop's threads have
  // finished.
  IndexResult result() {
    if (!index_) return {};
    return unexpected(std::move(error_));
  }

 private:
  std::mutex mutex_;
  std::optional<std::size_t> index_;
  Error error_;
  std::atomic<bool> failed_{false};
};

// The calling thread's limit (0: none).
thread_local std::size_t thread_width_limit = 0;

// The width a loop runs with: the asked one, within the CPUs the process may
// use and the calling thread's limit.
std::size_t loop_width(std::size_t width) {
  // With 8 CPUs and a limit of 3, width 0 gives 3, width 2 gives 2 and width 6 gives 3.
  std::size_t cpus = usable_cpus();
  if (thread_width_limit > 0) cpus = std::min(cpus, thread_width_limit);
  return width == 0 ? cpus : std::min(width, cpus);
}

}  // namespace

// Keeps the limit in force for the destructor to put back, so the object must end on the thread
// that made it, inner scopes first.
ThreadWidthLimit::ThreadWidthLimit(std::size_t width) : outer_(thread_width_limit) {
  thread_width_limit = std::max<std::size_t>(width, 1);
}
ThreadWidthLimit::~ThreadWidthLimit() { thread_width_limit = outer_; }

std::size_t cpus_in_mask(const void* mask, std::size_t bytes) {
  std::size_t n = 0;
  const auto* b = static_cast<const unsigned char*>(mask);
  for (std::size_t i = 0; i < bytes; ++i) n += static_cast<std::size_t>(std::popcount(b[i]));
  return std::max<std::size_t>(n, 1);
}

namespace {
std::atomic<std::size_t> cpus_for_tests{0};
}  // namespace

void set_usable_cpus_for_tests(std::size_t n) { cpus_for_tests.store(n); }

std::size_t usable_cpus() {
  if (const std::size_t n = cpus_for_tests.load()) return n;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return cpus_in_mask(&set, sizeof set);
  // hardware_concurrency may answer 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

IndexResult parallel_for_on_threads(std::size_t begin, std::size_t end, std::size_t width, IndexBody body) {
  if (begin >= end) return {};
  FirstFailure failure;
  std::atomic<std::size_t> next{begin};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < end; i = next.fetch_add(1)) {
      if (failure.failed()) return;
      if (auto r = run_one(body, i); !r) {
        failure.record(i, std::move(r.error()));
        return;
      }
    }
  };
  const std::size_t threads = std::min(loop_width(width), end - begin);
  {
    std::vector<std::jthread> helpers;
    try {
      // Starts at 1 because the calling thread is a worker too.
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer helpers than asked: the calling thread and those started do it.
    }
    // The helpers join when the vector goes out of scope, before the result is read.
    work();
  }
  return failure.result();
}

namespace {

// One loop in the given arena (made on first use); the calling thread runs
// it alone when the arena cannot be set up before any body ran.
IndexResult run_in_arena(std::optional<tbb::task_arena>& arena, std::size_t width, std::size_t begin,
                         std::size_t end, IndexBody body) {
  if (begin >= end) return {};
  FirstFailure failure;
  std::atomic<bool> started{false};
  auto run_range = [&](const tbb::blocked_range<std::size_t>& range) {
    started.store(true, std::memory_order_relaxed);
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (failure.failed()) return;
      if (auto r = run_one(body, i); !r) {
        failure.record(i, std::move(r.error()));
        return;
      }
    }
  };
  try {
    // The width is settled here, at the arena's first loop, under the limit of the thread running
    // it; a kept arena holds on to it.
    if (!arena) arena.emplace(static_cast<int>(loop_width(width)));
    arena->execute([&] { tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end), run_range); });
  } catch (const std::exception& e) {
    // Only the pool itself can throw here: the bodies' exceptions are caught.
    if (started.load()) return unexpected(Error{std::string("couldn't run the parallel work: ") + e.what()});
    // No body has run yet, so taking the whole range here runs none twice.
    run_range(tbb::blocked_range<std::size_t>(begin, end));
  }
  return failure.result();
}

}  // namespace

IndexResult parallel_for(std::size_t begin, std::size_t end, std::size_t width, IndexBody body) {
#ifdef TORVANE_TSAN
  return parallel_for_on_threads(begin, end, width, body);
#endif
  std::optional<tbb::task_arena> arena;
  return run_in_arena(arena, width, begin, end, body);
}

struct ParallelArena::Pool {
  std::optional<tbb::task_arena> arena;
};

ParallelArena::ParallelArena(std::size_t width) : width_(width), pool_(std::make_unique<Pool>()) {}
// Defaulted here, where Pool is complete, as unique_ptr needs the full type to delete it.
ParallelArena::~ParallelArena() = default;
ParallelArena::ParallelArena(ParallelArena&&) noexcept = default;
ParallelArena& ParallelArena::operator=(ParallelArena&&) noexcept = default;

IndexResult ParallelArena::parallel_for(std::size_t begin, std::size_t end, IndexBody body) {
#ifdef TORVANE_TSAN
  return parallel_for_on_threads(begin, end, width_, body);
#endif
  // A moved-from object has no pool and gets a new one.
  if (!pool_) pool_ = std::make_unique<Pool>();
  return run_in_arena(pool_->arena, width_, begin, end, body);
}

}  // namespace torvane::base
