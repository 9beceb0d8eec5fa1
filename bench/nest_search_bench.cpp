// The randomised search: genomes evaluated per second per worker over 100
// copies of 10 star parts with quarter turns, for 1, 3 and 8 workers, each
// run given 1.5 s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/clock.hpp"
#include "base/random.hpp"
#include "nest/search/search_driver.hpp"

namespace {

using namespace torvane;

// Measures how fast the search works through genomes by handing its driver a placer that wraps the
// real one and counts the calls that return a result. Each run gets a fresh shared state and a
// fresh deadline, while the problem and the counter carry over. Fixed seeds give every worker
// count the same parts and the same search seed. The rates divide the counter by the time measured
// around the driver call, so a late return lowers them.
nest::NestProblem star_problem() {
  base::Xoshiro256pp rng(41);
  std::vector<nest::NestPart> parts;
  const std::vector<double> quarter = {0, 90, 180, 270};
  for (int i = 0; i < 10; ++i) {
    const int n = 6 + static_cast<int>(rng.below(6));
    nest::Ring r;
    for (int k = 0; k < n; ++k) {
      // The jitter stays below 0.6 of a step, so the angles rise strictly and the ring cannot
      // cross itself. With n = 6 the step is 60 degrees: vertex 0 falls in 0 to 36 and vertex 1 in
      // 60 to 96.
      const double a = (k + 0.6 * rng.unit_f64()) * 2 * std::numbers::pi / n;
      const double rad = 10 + 15 * rng.unit_f64();
      r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    parts.push_back(nest::prepare_nest_part(r, quarter, 1.0));
    parts.back().part_area = parts.back().footprint_area;
  }
  std::vector<std::uint64_t> instance_part;
  for (std::uint64_t i = 0; i < 100; ++i) instance_part.push_back(i % 10);
  return nest::new_nest_problem({{0, 0}, {400, 300}}, nest::Gather::bottom_left, 2, parts, instance_part, {});
}

void BM_SearchGenomesPerWorker(benchmark::State& state) {
  const nest::NestProblem problem = star_problem();
  const auto workers = static_cast<std::uint64_t>(state.range(0));
  std::atomic<std::uint64_t> evaluated{0};
  const nest::SequencePlacer real = nest::real_sequence_placer();
  const nest::SequencePlacer counting = [&](const nest::NestProblem& p, const nest::SearchGenome& g,
                                            std::span<const nest::SequenceCheckpoint> earlier, std::uint64_t first,
                                            bool save, std::uint64_t extra, const nest::SequenceStopTest& stop) {
    auto r = real(p, g, earlier, first, save, extra, stop);
    // Calls that return no result are left out. Relaxed order is enough because the counter guards
    // no other data.
    if (r) evaluated.fetch_add(1, std::memory_order_relaxed);
    return r;
  };
  double seconds = 0;
  nest::LayoutScore best;
  for (auto _ : state) {
    nest::RaceShared shared(false);
    nest::RaceTiming timing;
    timing.threads = workers;
    timing.search_stall = std::chrono::seconds(10);
    timing.seed = 7;
    const auto start = base::steady_now();
    timing.deadline = start + std::chrono::milliseconds(1500);
    const std::atomic<bool> cancel{false};
    nest::search_driver(problem, timing, cancel, shared, counting);
    seconds += std::chrono::duration<double>(base::steady_now() - start).count();
    if (const auto b = nest::take_best(shared)) best = b->score;
  }
  // For example, 3000 genomes in 1.5 s with 3 workers give 2000 per second, or about 667 per
  // worker.
  state.counters["genomes_per_s_per_worker"] = static_cast<double>(evaluated.load()) / seconds / static_cast<double>(workers);
  state.counters["genomes_per_s"] = static_cast<double>(evaluated.load()) / seconds;
  state.counters["best_sheets"] = best.sheets_used;
  state.counters["best_gather"] = best.gather_score;
}
BENCHMARK(BM_SearchGenomesPerWorker)->Arg(1)->Arg(3)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
