// The nester's quality on the ESICUP strip instances: every instance of the
// benchmark data's esicup/ folder arranged with budgets of 10 s and 60 s, per
// seed (TORVANE_BENCH_SEED=N, or a list TORVANE_BENCH_SEEDS=1,2,3 whose
// median is what comparisons use, since the time-bounded race may vary
// slightly between runs). Counters: density, used length, wall time and its
// overrun beside the race's final-pass bound min(0.1 T, 1.5 s), the stop
// flag; a run with unplaced copies is reported as failed. Every layout is
// written to TORVANE_BENCH_LAYOUT_DIR (default the build folder) for
// tools/checks/nest_esicup_shapely.py --layout. Instances run in millimetres
// at the scale nest_esicup.hpp picks (counter "scale"); layouts are written
// in the instance's units. For an instance whose orientation lists no nester
// choice gives (half turns), BM_NestEsicupOptimizer runs the optimizer alone
// with the exact lists, its layout written beside the nester's. Where the
// wall time goes: prep_s up to the first exploration, explore_s and
// compress_s of the optimizer's phases (first start to last end, over all
// its runs), and after_s from the optimizer's last phase to the end (the
// race's final pass); read from the optimizer's phase events. On the
// optimizer-alone lines, explore_evals_per_cpu_s: the exploration's placement
// evaluations (from its separations' reports) per CPU-second of the process
// over that phase, spin and wake-up time of its threads included. On the
// nester's lines, allowance_ceiling: the copies' area over the area of the
// grown outlines the optimizer packs there (at spacing 0 every outline
// grows by the 0.005 mm the collision engine needs), the density that the
// optimizer's own layouts cannot pass (the final pass, on the true
// outlines, may still close some gaps); on the jigsaws Dighe1 and Dighe2 it
// lies just below 100 %. The optimizer-alone lines pack the true outlines.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/esicup_instances.hpp"
#include "bench/nest_esicup.hpp"
#include "collision/log.hpp"
#include "nest/race/arrange.hpp"
#include "nest/race/pallisk_items.hpp"
#include "optimizer/optimize.hpp"

namespace {

using namespace torvane;

std::vector<std::uint64_t> bench_seeds() {
  std::vector<std::uint64_t> out;
  const char* list = std::getenv("TORVANE_BENCH_SEEDS");
  const char* one = std::getenv("TORVANE_BENCH_SEED");
  std::string text = list && *list ? list : one && *one ? one : "1";
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string piece = text.substr(at, comma - at);
    if (!piece.empty()) out.push_back(std::strtoull(piece.c_str(), nullptr, 10));
    at = comma + 1;
  }
  if (out.empty()) out.push_back(1);
  return out;
}

std::string layout_dir() {
  const char* env = std::getenv("TORVANE_BENCH_LAYOUT_DIR");
  return env && *env ? env : TORVANE_BENCH_BUILD_DIR;
}

std::string source_commit() {
  std::string out;
  if (FILE* p = popen("git -C '" TORVANE_SOURCE_DIR "' rev-parse --short HEAD 2>/dev/null", "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? "unknown" : out;
}

// The instants of the optimizer's phase events during one run.
class PhaseClock final : public collision::LogReceiver {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  PhaseClock() {
    collision::set_log_level(collision::LogLevel::Info);
    collision::set_log_receiver(this);
  }
  ~PhaseClock() override {
    collision::set_log_receiver(nullptr);
    collision::set_log_level(collision::LogLevel::Off);
  }
  bool admits(collision::LogLevel level, std::string_view target) const override {
    return level == collision::LogLevel::Info &&
           (target == optimizer::kExploreLogTarget || target == optimizer::kCompressLogTarget ||
            target == optimizer::kSeparatorLogTarget);
  }
  void write(collision::LogLevel, std::string_view, std::string_view message) override {
    const Instant now = std::chrono::steady_clock::now();
    const double cpu = process_cpu_s();
    std::lock_guard lock(mutex_);
    if (message.starts_with("[EXPL] starting optimization") && !explore_start) {
      explore_start = now;
      explore_cpu_start = cpu;
    }
    if (message.starts_with("[EXPL] finished")) {
      explore_end = now;
      explore_cpu_end = cpu;
    }
    if (message.starts_with("[CMPR] finished")) compress_end = now;
    // "[SEP] finished, evals/s: N K, ..., total Ts": the exploration's
    // separations (the compression's report at a finer level).
    if (message.starts_with("[SEP] finished, evals/s: ") && !explore_end) {
      const std::string text(message);
      const std::size_t total = text.rfind("total ");
      if (total != std::string::npos)
        explore_evals += std::atof(text.c_str() + 25) * 1000.0 * std::atof(text.c_str() + total + 6);
    }
  }
  // The counters of a run that started at `start` and ended at `end`.
  void count(benchmark::State& state, Instant start, Instant end) {
    std::lock_guard lock(mutex_);
    auto s = [](Instant a, Instant b) { return std::chrono::duration<double>(b - a).count(); };
    if (!explore_start) return;
    state.counters["prep_s"] = s(start, *explore_start);
    const Instant explored = explore_end ? *explore_end : end;
    state.counters["explore_s"] = s(*explore_start, explored);
    state.counters["compress_s"] = compress_end && *compress_end > explored ? s(explored, *compress_end) : 0.0;
    state.counters["after_s"] = s(std::max(explored, compress_end.value_or(explored)), end);
    // The process's CPU time: all of it the optimizer's only on the
    // optimizer-alone lines (the nester's race runs its search beside it).
    if (explore_end && explore_cpu_end > explore_cpu_start) {
      state.counters["explore_cpu_s"] = explore_cpu_end - explore_cpu_start;
      state.counters["explore_evals"] = explore_evals;
      state.counters["explore_evals_per_cpu_s"] = explore_evals / (explore_cpu_end - explore_cpu_start);
    }
  }

 private:
  static double process_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
  }

  std::mutex mutex_;
  std::optional<Instant> explore_start, explore_end, compress_end;
  double explore_cpu_start = 0.0, explore_cpu_end = 0.0, explore_evals = 0.0;
};

void run_instance(benchmark::State& state, const bench::NestEsicupInstance& inst, int budget_s, std::uint64_t seed) {
  const auto budget = std::chrono::seconds(budget_s);
  const nest::NestInput in = bench::nest_esicup_input(inst, budget);
  const std::atomic<bool> cancel{false};
  nest::NestOutcome outcome;
  double wall = 0;
  for (auto _ : state) {
    PhaseClock phases;
    const auto start = std::chrono::steady_clock::now();
    outcome = nest::arrange_parts(seed, in, {}, cancel);
    const auto end = std::chrono::steady_clock::now();
    wall = std::chrono::duration<double>(end - start).count();
    phases.count(state, start, end);
  }
  const bench::NestEsicupLayout layout = bench::nest_esicup_layout(inst, in, outcome);
  const std::string file = layout_dir() + "/nest_esicup_" + inst.name + "_" + std::to_string(budget_s) + "s_seed" +
                           std::to_string(seed) + ".json";
  std::ofstream(file) << layout.json.dump(1) << "\n";
  const double overrun = wall - budget_s;
  const double bound = std::min(0.1 * budget_s, 1.5);
  state.counters["used_length"] = layout.used_length;
  state.counters["unplaced"] = double(layout.unplaced);
  state.counters["wall_s"] = wall;
  state.counters["overrun_s"] = overrun;
  state.counters["final_pass_bound_s"] = bound;
  state.counters["stopped"] = outcome.stopped ? 1 : 0;
  state.counters["scale"] = inst.scale;
  double grown = 0.0;
  for (const nest::PartItem& item : nest::build_part_items(in))
    grown += static_cast<double>(item.copy_ids.size()) * item.item_area;
  if (grown > 0) state.counters["allowance_ceiling"] = inst.item_area * inst.scale * inst.scale / grown;
  if (layout.density) {
    state.counters["density"] = *layout.density;
  } else {
    state.SkipWithError((std::to_string(layout.unplaced) + " copies unplaced; used length " +
                         std::to_string(layout.used_length) + ", wall " + std::to_string(wall) + " s, overrun " +
                         std::to_string(overrun) + " s (bound " + std::to_string(bound) + " s)")
                            .c_str());
  }
}

struct DropSolutions : optimizer::SolutionSink, optimizer::ProgressHook {
  void report(std::shared_ptr<const collision::SPSolution>) override {}
  void progress() override {}
};

// The optimizer alone, with each item's exact orientation list.
void run_optimizer(benchmark::State& state, const bench::NestEsicupInstance& inst, int budget_s, std::uint64_t seed) {
  const std::vector<collision::ItemInput> items = bench::nest_esicup_optimizer_items(inst);
  const std::atomic<bool> stop{false};
  std::shared_ptr<const collision::SPSolution> solution;
  double wall = 0;
  for (auto _ : state) {
    DropSolutions sink;
    PhaseClock phases;
    const auto start = std::chrono::steady_clock::now();
    auto r = optimizer::optimize_strip(items, inst.strip_width * inst.scale, seed, std::chrono::seconds(budget_s), stop,
                                       sink, sink);
    const auto end = std::chrono::steady_clock::now();
    wall = std::chrono::duration<double>(end - start).count();
    phases.count(state, start, end);
    if (r) solution = *r;
  }
  const bench::NestEsicupLayout layout = bench::nest_esicup_optimizer_layout(inst, solution.get(), false);
  const std::string file = layout_dir() + "/nest_esicup_optimizer_" + inst.name + "_" + std::to_string(budget_s) +
                           "s_seed" + std::to_string(seed) + ".json";
  std::ofstream(file) << layout.json.dump(1) << "\n";
  state.counters["used_length"] = layout.used_length;
  state.counters["unplaced"] = double(layout.unplaced);
  state.counters["wall_s"] = wall;
  state.counters["overrun_s"] = wall - budget_s;
  state.counters["scale"] = inst.scale;
  if (layout.density) {
    state.counters["density"] = *layout.density;
  } else {
    state.SkipWithError((std::to_string(layout.unplaced) + " copies unplaced").c_str());
  }
}

// One benchmark per instance, budget and seed, made before main runs them.
const bool registered = [] {
  const std::filesystem::path folder = std::filesystem::path(bench::bench_data_folder(TORVANE_BENCH_DATA)) / "esicup";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const std::vector<std::uint64_t> seeds = bench_seeds();
  std::string seed_text;
  for (std::uint64_t s : seeds) seed_text += (seed_text.empty() ? "" : ",") + std::to_string(s);
  benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
  benchmark::AddCustomContext("seeds", seed_text);
  benchmark::AddCustomContext("budgets_s", "10,60");
  benchmark::AddCustomContext("commit", source_commit());
  benchmark::AddCustomContext("instances", folder.string() + " (" + std::to_string(files.size()) + ")");
  for (const auto& f : files) {
    std::string error;
    auto inst = bench::read_nest_esicup(f.string(), error);
    if (!inst) {
      std::fprintf(stderr, "nest_esicup_bench: %s\n", error.c_str());
      continue;
    }
    for (int budget : {10, 60})
      for (std::uint64_t seed : seeds)
        benchmark::RegisterBenchmark(
            ("BM_NestEsicup/" + inst->name + "/" + std::to_string(budget) + "s/seed:" + std::to_string(seed)).c_str(),
            [inst = *inst, budget, seed](benchmark::State& st) { run_instance(st, inst, budget, seed); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    if (bench::nest_esicup_turns_inexact(*inst))
      for (int budget : {10, 60})
        for (std::uint64_t seed : seeds)
          benchmark::RegisterBenchmark(("BM_NestEsicupOptimizer/" + inst->name + "/" + std::to_string(budget) +
                                        "s/seed:" + std::to_string(seed))
                                           .c_str(),
                                       [inst = *inst, budget, seed](benchmark::State& st) {
                                         run_optimizer(st, inst, budget, seed);
                                       })
              ->Iterations(1)
              ->Unit(benchmark::kSecond)
              ->UseRealTime();
  }
  return true;
}();

}  // namespace
