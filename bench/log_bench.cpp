// The file log under load: eight threads log INFO events with three fields,
// once with the real writer and once with a writer that sleeps 1 ms per line,
// so the queue fills and lines are dropped instead of making callers wait.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/services/log.hpp"

namespace {

using torvane::app::LogHandle;

std::optional<LogHandle> handle;
std::atomic<bool> slow_writer{false};
const std::filesystem::path bench_dir = std::filesystem::temp_directory_path() / "torvane_log_bench";

void BM_LogInfoThreeFields(benchmark::State& state) {
  if (state.thread_index() == 0) {
    std::filesystem::remove_all(bench_dir);
    slow_writer = state.range(0) != 0;
    torvane::app::LogOptions options;
    options.line_written = [] {
      if (slow_writer.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    handle = torvane::app::start_file_logging(bench_dir, options);
    if (!handle) state.SkipWithError("file logging did not start");
  }
  const int thread = state.thread_index();
  std::int64_t n = 0;
  const std::filesystem::path file = "/home/u/jobs/bracket plate.dxf";
  for (auto _ : state) {
    torvane::app::log_info("torvane_app::bench", "arranged", {{"copies", n++}, {"thread", thread}, {"file", file}});
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["dropped"] = static_cast<double>(handle ? handle->dropped_lines() : 0);
    // Written out at full speed, so the end of the run does not sleep per line.
    slow_writer = false;
    handle.reset();
    std::filesystem::remove_all(bench_dir);
  }
}

BENCHMARK(BM_LogInfoThreeFields)->ArgName("sleeping_writer")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();

}  // namespace
