// The one seam through which a sheet run starts its long-lived threads (the
// race's strategy threads, the search's workers): a scoped std::jthread, or
// word that the system could not start one, so the caller can run the work
// on its own thread instead. Tests replace the starter to inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace torvane::nest {

// Starts `body` (copied into the thread) on a new thread; none when the
// thread could not be created (std::system_error is caught here).
std::optional<std::jthread> start_thread(const std::function<void()>& body);

// A replacement for the system's thread start, for tests only: it returns
// none to report a start that failed. nullptr restores the system's.
using ThreadStarter = std::optional<std::jthread> (*)(const std::function<void()>& body);
void set_thread_starter(ThreadStarter starter);

// How a sheet run shares out the CPUs the process may use (base::usable_cpus)
// between the search's workers (the search's own thread runs one of them)
// and the optimizer's pool. Without the optimizer the search takes up to 8.
// Beside it the optimizer's pool comes first, with a CPU for each of its
// three separator workers where there are that many (a worker short makes
// every parallel step of the separator wait for a second round), and the
// search takes up to 3 of the rest. Where the CPUs hold two such pools (6
// or more), two optimizer runs of their own seeds go side by side and the
// better layout is kept: the search's layouts fall behind the optimizer's
// on a job that fits one sheet, so CPUs it would take pay more there. When
// no CPU is left for it, the search runs one worker that yields: it takes
// only the time the optimizer's pools leave idle (between their steps and
// while their slower workers finish). On a single CPU the optimizer does
// not run (optimizer 0, no runs).
struct RunThreads {
  std::uint64_t search = 1;
  std::uint64_t optimizer = 0;  // the width of each optimizer run's pool
  bool search_yields = false;
  std::uint64_t optimizer_runs = 0;
};
RunThreads run_threads(std::size_t cpus, bool with_optimizer);

// Lowers the calling thread to the system's idle scheduling class, so that it
// runs only on CPUs that would otherwise be idle; threads it starts
// afterwards inherit the class. For a thread of its own that ends with the
// work: the class is not restored. False when the system refused.
bool yield_cpus_to_other_threads();

// Lowers the calling thread's priority within the normal class (nice 5),
// for work beside the sheet runs that must not take much of their CPUs but
// still runs on a busy machine (unlike the idle class). For a thread of its
// own: it is not restored. False when the system refused.
bool lower_thread_priority();

// CPUs set aside while the object lives for work beside the sheet runs (the
// arrange's hole refills); sheet_run_cpus() counts them out.
class CpuReservation {
 public:
  explicit CpuReservation(std::size_t cpus);
  ~CpuReservation();
  CpuReservation(const CpuReservation&) = delete;
  CpuReservation& operator=(const CpuReservation&) = delete;

 private:
  std::size_t cpus_;
};

// The CPUs the process may use less those set aside, at least 1.
std::size_t sheet_run_cpus();

}  // namespace torvane::nest
