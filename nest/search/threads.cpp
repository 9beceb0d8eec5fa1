/*
 * Starts the threads of a sheet run, splits the CPUs between the search and the optimizer, and
 * lets a thread lower its own claim on the CPU. The installed starter and the count of reserved
 * CPUs are process-wide atomics, so they may be used from several threads.
 */
#include "nest/search/threads.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/parallel.hpp"

namespace torvane::nest {

namespace {

std::atomic<ThreadStarter> installed_starter{nullptr};
std::atomic<std::size_t> reserved_cpus{0};

// The optimizer's separators run three workers in every parallel step.
constexpr std::uint64_t kOptimizerWorkers = 3;

}  // namespace

std::optional<std::jthread> start_thread(const std::function<void()>& body) {
  if (const ThreadStarter s = installed_starter.load()) return s(body);
  try {
    // The thread keeps its own copy of body, but whatever body captures by reference must outlive
    // the thread.
    return std::jthread(body);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void set_thread_starter(ThreadStarter starter) { installed_starter.store(starter); }

RunThreads run_threads(std::size_t cpus, bool with_optimizer) {
  const std::uint64_t n = std::max<std::size_t>(cpus, 1);
  if (!with_optimizer || n < 2) return {std::min<std::uint64_t>(n, 8), 0, false, 0};
  const std::uint64_t optimizer = std::min<std::uint64_t>(kOptimizerWorkers, n);
  const std::uint64_t runs = n >= 2 * kOptimizerWorkers ? 2 : 1;
  // Cannot wrap, as two runs need at least 6 CPUs. With 8 CPUs, 2 × 3 go to the optimizer and 2
  // remain; with 6 none remain, and the search still gets one worker.
  const std::uint64_t rest = n - runs * optimizer;
  if (rest == 0) return {1, optimizer, true, runs};
  return {std::min<std::uint64_t>(3, rest), optimizer, false, runs};
}

bool lower_thread_priority() {
  // On Linux the nice value is the thread's own.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5) == 0;
}

bool yield_cpus_to_other_threads() {
  sched_param param{};
  // SCHED_IDLE accepts no static priority other than 0.
  param.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

}  // namespace torvane::nest

namespace torvane::nest {

CpuReservation::CpuReservation(std::size_t cpus) : cpus_(cpus) { reserved_cpus.fetch_add(cpus); }
CpuReservation::~CpuReservation() { reserved_cpus.fetch_sub(cpus_); }

std::size_t sheet_run_cpus() {
  const std::size_t all = base::usable_cpus(), kept = reserved_cpus.load();
  // The comparison also prevents unsigned wrap-around: 8 CPUs with 3 reserved give 5, with 8 or
  // more reserved 1.
  return all > kept ? all - kept : 1;
}

}  // namespace torvane::nest
