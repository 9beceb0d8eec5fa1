// The per-sheet race: how far its return lies beyond the budget T (the final
// greedy pass and the validation lie inside T, so about 0 or below) and how soon it returns after
// a cancel, for T = 2 s and 10 s, over 40 copies of 4 parts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/random.hpp"
#include "kernel/pline.hpp"
#include "nest/race/race.hpp"

namespace {

using namespace torvane;
using namespace std::chrono_literals;

nest::NestInput race_bench_job(std::chrono::nanoseconds t) {
  base::Xoshiro256pp rng(12);
  nest::NestInput in;
  in.usable = {{0, 0}, {600, 400}};
  in.spacing = 2;
  in.seconds = t;
  in.turns = nest::Turns::turns_90;
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  for (unsigned k = 0; k < 4; ++k) {
    const double w = 20 + 60 * rng.unit_f64(), h = 15 + 40 * rng.unit_f64();
    std::vector<kernel::PlineVertex> vs = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
    if (k == 3) vs = {{0, 0, 0}, {w, 0, 0}, {0, h, 0}};
    parts.push_back(std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(k + 1), "p", {}, {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer},
        {}, {})));
  }
  for (std::size_t i = 0; i < 40; ++i) in.items.push_back({parts[i % 4], {}, base::uuid_from_value(100 + i), false});
  return in;
}

// Arg: T in seconds. Counter: seconds from start to return, minus T.
void BM_RaceBeyondBudget(benchmark::State& state) {
  const auto t = std::chrono::seconds(state.range(0));
  const nest::NestInput in = race_bench_job(t);
  const std::atomic<bool> cancel{false};
  double beyond = 0, n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(nest::race_strategies(in, {}, 1, cancel));
    beyond += std::chrono::duration<double>(std::chrono::steady_clock::now() - start - t).count();
    ++n;
  }
  state.counters["beyond_T_s"] = beyond / n;
}
BENCHMARK(BM_RaceBeyondBudget)->Arg(2)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg: T in seconds; the cancel comes at T / 4, within the first phase. Counter: seconds from the
// cancel to the return.
void BM_RaceCancelLatency(benchmark::State& state) {
  const auto t = std::chrono::seconds(state.range(0));
  const nest::NestInput in = race_bench_job(t);
  double latency = 0, n = 0;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> cancelled_at{0};
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(t) / 4);
      cancelled_at = std::chrono::steady_clock::now().time_since_epoch().count();
      cancel = true;
    });
    benchmark::DoNotOptimize(nest::race_strategies(in, {}, 1, cancel));
    const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    latency += static_cast<double>(end - cancelled_at.load()) * 1e-9;
    ++n;
  }
  state.counters["cancel_to_return_s"] = latency / n;
}
BENCHMARK(BM_RaceCancelLatency)->Arg(2)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
