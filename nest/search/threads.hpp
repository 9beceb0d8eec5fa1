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
// and the optimizer's pool, so that the run keeps no more threads busy than
// it has CPUs: without the optimizer the search takes up to 8; beside it the
// optimizer's pool takes up to 3 and at most half, the search up to 3 of the
// rest. On a single CPU the optimizer does not run (optimizer 0).
struct RunThreads {
  std::uint64_t search = 1;
  std::uint64_t optimizer = 0;
};
RunThreads run_threads(std::size_t cpus, bool with_optimizer);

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
