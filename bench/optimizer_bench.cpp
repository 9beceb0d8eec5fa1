// The strip optimizer: evaluations per second of a left-bottom placement
// search among 50 placed concave items; the time of the constructive start
// on the ESICUP instances Shapes0 and Albano; the separator's throughput
// (evaluations, moves and parallel steps per second) and the length of one
// strike, with 5 and 50 colliding concave items; the latency of a stop set
// while 50 colliding items are being separated; evaluations per CPU-second
// of the separator on Shapes1, Albano, Dagli and Mao with a layout checksum
// (equal before and after a speed change: the same layout), and the heap
// allocations per parallel step there; and
// optimize_strip on the ESICUP instances (seeds 1 to 3, budgets 10 s and
// 60 s): density, gap to the lower bound, time to the first layout,
// improvements, deadline overrun and the latency of a stop set halfway.
#include <cstdint>
#include <new>
#include <cstdlib>
#include <cstdio>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/counting_new.hpp"
#include "bench/collision_outlines.hpp"
#include "bench/esicup_instances.hpp"
#include "collision/instance.hpp"
#include "optimizer/lbf.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/optimize.hpp"
#include "optimizer/search.hpp"
#include "optimizer/separator.hpp"
#include "optimizer/strip_bound.hpp"

using torvane::bench::g_allocations;

namespace {
using namespace torvane;

collision::SPInstance instance_of(std::vector<collision::ItemInput> items, float height) {
  return collision::build_sp_instance(collision::optimizer_import_config(),
                                      collision::SPInstanceInput{"torvane", std::move(items), 0.0f, height})
      .value();
}

// 50 gears of 64 vertices (radius 100) placed by the constructive start in a
// strip 1000 high; one more copy is searched for.
void BM_SearchPlacementAmongConcaveItems(benchmark::State& state) {
  collision::ItemInput gear;
  gear.id = 1;
  gear.demand = 51;
  gear.shape.value = collision::ShapeInput::Outline{bench::gear_outline(64)};
  gear.rotations.value = collision::RotationInput::Discrete{{0, 90, 180, 270}};
  collision::SPInstance inst = instance_of({gear}, 1000);
  inst.items[0].second = 50;
  base::Xoshiro256pp rng(1);
  optimizer::LbfStart start = optimizer::LbfStart::create(inst, rng).value();
  if (!start.place_all().value()) state.SkipWithError("construction failed");
  collision::SPProblem problem = std::move(start).take_problem();
  collision::change_strip_width(problem, problem.strip.width * 1.5f).value();
  const collision::Item& item = *problem.instance.items[0].first;
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    optimizer::LeftBottomEvaluator evaluator(problem.layout.cde, item);
    const auto out =
        optimizer::search_placement(problem.layout, item, std::nullopt, evaluator, {50, 25, 3}, rng).value();
    evaluations += out.evaluations;
    benchmark::DoNotOptimize(out.best);
  }
  state.counters["evaluations/s"] = benchmark::Counter(double(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchPlacementAmongConcaveItems)->Unit(benchmark::kMillisecond);

// The named instance of the benchmark data, with the state labelled by it;
// none, and the state skipped, when the data folder lacks it.
std::optional<bench::EsicupInstance> labelled_instance(benchmark::State& state, const char* name) {
  const std::string path = bench::bench_data_folder(TORVANE_BENCH_DATA) + "/esicup/" + name + ".json";
  auto esicup = bench::read_esicup(path);
  if (!esicup) {
    state.SkipWithError(("missing " + path).c_str());
    return std::nullopt;
  }
  state.SetLabel(esicup->name);
  return esicup;
}

const char* const kLbfInstances[] = {"shapes0", "albano"};

void BM_LbfStart(benchmark::State& state) {
  auto esicup = labelled_instance(state, kLbfInstances[state.range(0)]);
  if (!esicup) return;
  const collision::SPInstance inst = instance_of(esicup->items, esicup->strip_height);
  float width = 0.0f;
  for (auto _ : state) {
    base::Xoshiro256pp rng(1);
    optimizer::LbfStart start = optimizer::LbfStart::create(inst, rng).value();
    if (!start.place_all().value()) state.SkipWithError("construction failed");
    width = start.problem().strip.width;
  }
  state.counters["width"] = width;
}
BENCHMARK(BM_LbfStart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// n gears (64 vertices, radius 20) dropped at random into a strip 100 high
// whose width leaves 80 % of the area they need, so collisions remain.
collision::SPProblem colliding_gears(int n) {
  collision::ItemInput gear;
  gear.id = 1;
  gear.demand = std::uint64_t(n);
  gear.shape.value = collision::ShapeInput::Outline{bench::gear_outline(64, 20.0)};
  gear.rotations.value = collision::RotationInput::Discrete{{0, 90, 180, 270}};
  collision::SPProblem p = collision::new_sp_problem(instance_of({gear}, 100)).value();
  collision::change_strip_width(p, p.strip.width * 1.25f).value();
  base::Xoshiro256pp rng(3);
  const float w = p.strip.width;
  for (int i = 0; i < n; ++i)
    collision::place_item_in_problem(
        p, {0, collision::DTransformation{false, 0.0f, {rng.uniform_f32(21, w - 21), rng.uniform_f32(21, 79)}}})
        .value();
  return p;
}

void BM_SeparatorParallelStep(benchmark::State& state) {
  optimizer::Separator sep = optimizer::Separator::create(colliding_gears(int(state.range(0))), base::Xoshiro256pp(1),
                                                          optimizer::exploration_separation_settings())
                                 .value();
  const auto start = collision::save_problem_solution(sep.problem());
  const optimizer::CollisionTracker tracker = sep.tracker();
  std::uint64_t evaluations = 0, moves = 0, steps = 0;
  for (auto _ : state) {
    sep.restore_state(*start, &tracker).value();
    const auto c = sep.parallel_step().value();
    evaluations += c.evaluations;
    moves += c.moves;
    ++steps;
  }
  state.counters["evaluations/s"] = benchmark::Counter(double(evaluations), benchmark::Counter::kIsRate);
  state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsRate);
  state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  state.counters["cores"] = double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_SeparatorParallelStep)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// One strike (max_strikes 1) of the exploration settings: how long a stop
// or a deadline may wait.
void BM_SeparatorStrike(benchmark::State& state) {
  const collision::SPProblem start = colliding_gears(int(state.range(0)));
  optimizer::SeparationSettings config = optimizer::exploration_separation_settings();
  config.max_strikes = 1;
  std::atomic<bool> stop{false};
  struct Quiet : optimizer::ProgressHook {
    void progress() override {}
  } hook;
  for (auto _ : state) {
    state.PauseTiming();
    optimizer::Separator sep = optimizer::Separator::create(start, base::Xoshiro256pp(1), config).value();
    optimizer::ProgressTicker ticker(hook, base::steady_now());
    state.ResumeTiming();
    benchmark::DoNotOptimize(sep.run_separation(optimizer::RunLimit(stop), ticker).value());
  }
}
BENCHMARK(BM_SeparatorStrike)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The latency of a stop set while a separation with n colliding gears runs
// (strikes without end, so only the stop ends it): the time from setting
// the flag to the return, which the race's stop and a cancel wait for.
void BM_SeparatorStopLatency(benchmark::State& state) {
  const collision::SPProblem start = colliding_gears(int(state.range(0)));
  optimizer::SeparationSettings config = optimizer::exploration_separation_settings();
  config.max_strikes = 1'000'000;
  config.stale_iteration_limit = 1'000'000;
  struct Quiet : optimizer::ProgressHook {
    void progress() override {}
  } hook;
  double worst = 0.0, sum = 0.0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    optimizer::Separator sep = optimizer::Separator::create(start, base::Xoshiro256pp(1), config).value();
    std::atomic<bool> stop{false};
    optimizer::ProgressTicker ticker(hook, base::steady_now());
    auto done = std::async(std::launch::async, [&] {
      sep.run_separation(optimizer::RunLimit(stop), ticker).value();
      return std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto set = std::chrono::steady_clock::now();
    stop = true;
    const double latency = std::chrono::duration<double>(done.get() - set).count();
    state.SetIterationTime(latency);
    worst = std::max(worst, latency);
    sum += latency;
    ++runs;
  }
  state.counters["stop_latency_ms"] = 1000.0 * sum / double(runs);
  state.counters["worst_ms"] = 1000.0 * worst;
  state.counters["cores"] = double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_SeparatorStopLatency)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The step benchmarks' four instances first (the allocation count runs on
// those), then the other eight of the benchmark data for the evaluation rate.
const char* const kStepInstances[] = {"shapes1", "albano", "dagli",  "mao",    "blaz",   "dighe1",
                                      "dighe2",  "fu",     "han",    "poly1a", "poly2b", "shapes0"};

// The separator of the step benchmarks: the constructive start of the
// instance squeezed to 97 % of its width, stepping on this thread alone.
optimizer::Separator squeezed_separator(benchmark::State& state, const bench::EsicupInstance& esicup) {
  const collision::SPInstance inst = instance_of(esicup.items, esicup.strip_height);
  base::Xoshiro256pp rng(1);
  optimizer::LbfStart lbf = optimizer::LbfStart::create(inst, rng).value();
  if (!lbf.place_all().value()) state.SkipWithError("construction failed");
  optimizer::Separator sep =
      optimizer::Separator::create(std::move(lbf).take_problem(), rng, optimizer::exploration_separation_settings())
          .value();
  sep.set_thread_width(1);
  sep.resize_strip(sep.problem().strip.width * 0.97f).value();
  return sep;
}

// Placement evaluations per CPU-second of the separator on ESICUP
// instances: the constructive start squeezed to 97 % of its width, then
// parallel steps from that state on this thread alone (so CPU time is all
// the work). "checksum" sums the coordinates after 30 steps from a fixed
// seed: equal figures before and after a speed change mean the same layout.
void BM_SeparatorEvaluationsEsicup(benchmark::State& state) {
  auto esicup = labelled_instance(state, kStepInstances[state.range(0)]);
  if (!esicup) return;
  optimizer::Separator sep = squeezed_separator(state, *esicup);
  const auto start = collision::save_problem_solution(sep.problem());
  const optimizer::CollisionTracker tracker = sep.tracker();
  double checksum = 0.0;
  {
    optimizer::Separator check = optimizer::Separator::create(sep.problem(), base::Xoshiro256pp(7),
                                                              optimizer::exploration_separation_settings())
                                     .value();
    check.set_thread_width(1);
    for (int i = 0; i < 30; ++i) check.parallel_step().value();
    for (auto [key, placed] : check.problem().layout.placed_items)
      checksum += double(placed.d_transf.translation.first) + double(placed.d_transf.translation.second) +
                  double(placed.d_transf.rotation);
  }
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    sep.restore_state(*start, &tracker).value();
    evaluations += sep.parallel_step().value().evaluations;
  }
  state.counters["evaluations/cpu_s"] = benchmark::Counter(double(evaluations), benchmark::Counter::kIsRate);
  char text[64];
  std::snprintf(text, sizeof text, " checksum %.9g", checksum);
  state.SetLabel(esicup->name + text);
}
BENCHMARK(BM_SeparatorEvaluationsEsicup)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Heap allocations per parallel step of the separator in its steady state
// (the same start as above, 20 steps run first so the workers' shapes and
// room are in place; then steps on this thread alone, each from the last),
// and per placement evaluation.
void BM_SeparatorStepAllocations(benchmark::State& state) {
  auto esicup = labelled_instance(state, kStepInstances[state.range(0)]);
  if (!esicup) return;
  optimizer::Separator sep = squeezed_separator(state, *esicup);
  for (int i = 0; i < 20; ++i) sep.parallel_step().value();
  long allocations = 0;
  std::uint64_t steps = 0, evaluations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    evaluations += sep.parallel_step().value().evaluations;
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    ++steps;
  }
  state.counters["allocations/step"] = double(allocations) / double(steps);
  state.counters["allocations/evaluation"] = evaluations ? double(allocations) / double(evaluations) : 0.0;
}
BENCHMARK(BM_SeparatorStepAllocations)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(200);

const char* const kEsicup[] = {"albano", "blaz",   "dagli",  "dighe1", "dighe2",  "fu",
                               "han",    "mao",    "poly1a", "poly2b", "shapes0", "shapes1"};

double outline_area(const collision::ItemInput& item) {
  const auto& pts = std::get<collision::ShapeInput::Outline>(item.shape.value).points;
  double a = 0.0;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const auto& p = pts[k];
    const auto& q = pts[(k + 1) % pts.size()];
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  return std::abs(a) / 2.0;
}

struct TimedSink : optimizer::SolutionSink {
  base::SteadyInstant start;
  std::vector<std::pair<base::SteadyInstant, float>> reports;
  void report(std::shared_ptr<const collision::SPSolution> s) override {
    reports.emplace_back(base::steady_now(), s->strip.width);
  }
};
struct Quiet : optimizer::ProgressHook {
  void progress() override {}
};

// Args: instance, seed, budget in seconds, and 1 to set the stop flag at half the budget.
void BM_OptimizeStrip(benchmark::State& state) {
  auto esicup = labelled_instance(state, kEsicup[state.range(0)]);
  if (!esicup) return;
  const auto seed = std::uint64_t(state.range(1));
  const std::chrono::seconds budget(state.range(2));
  const bool stop_halfway = state.range(3) != 0;
  double area = 0.0;
  for (const auto& item : esicup->items) area += double(item.demand) * outline_area(item);
  const collision::SPProblem bound_problem =
      collision::new_sp_problem(instance_of(esicup->items, esicup->strip_height)).value();
  const float lower_bound = optimizer::strip_width_lower_bound(bound_problem).value();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    TimedSink sink;
    Quiet hook;
    const base::SteadyInstant start = base::steady_now();
    std::future<base::SteadyInstant> stopper;
    if (stop_halfway)
      stopper = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(budget / 2);
        stop = true;
        return base::steady_now();
      });
    auto result = optimizer::optimize_strip(esicup->items, esicup->strip_height, seed, budget, stop, sink, hook);
    const base::SteadyInstant end = base::steady_now();
    if (!result || !*result) {
      state.SkipWithError("no layout");
      return;
    }
    const double width = (*result)->strip.width;
    state.counters["density"] = area / (double(esicup->strip_height) * width);
    state.counters["gap_to_bound"] = width / double(lower_bound) - 1.0;
    state.counters["first_layout_s"] = std::chrono::duration<double>(sink.reports.front().first - start).count();
    state.counters["improvements"] = double(sink.reports.size()) - 1.0;
    if (stop_halfway) {
      state.counters["stop_latency_s"] = std::chrono::duration<double>(end - stopper.get()).count();
    } else {
      state.counters["overrun_s"] = std::chrono::duration<double>(end - (start + budget)).count();
    }
    state.counters["cores"] = double(std::thread::hardware_concurrency());
  }
}
void optimize_args(benchmark::internal::Benchmark* b) {
  for (int budget : {10, 60})
    for (int i = 0; i < int(std::size(kEsicup)); ++i)
      for (int seed = 1; seed <= 3; ++seed) b->Args({i, seed, budget, 0});
  for (int i = 0; i < int(std::size(kEsicup)); ++i) b->Args({i, 1, 10, 1});
}
BENCHMARK(BM_OptimizeStrip)->Apply(optimize_args)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
