// The strip optimizer: evaluations per second of a left-bottom placement
// search among 50 placed concave items; the time of the constructive start
// on the ESICUP instances Shapes0 and Albano; the separator's throughput
// (evaluations, moves and parallel steps per second) and the length of one
// strike, the latency of a stop, with 5 and 50 colliding concave items.
#include <cstdint>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collision_outlines.hpp"
#include "bench/esicup_instances.hpp"
#include "collision/instance.hpp"
#include "optimizer/lbf.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/search.hpp"
#include "optimizer/separator.hpp"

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

const char* const kLbfInstances[] = {"shapes0", "albano"};

void BM_LbfStart(benchmark::State& state) {
  const std::string path = bench::bench_data_folder(TORVANE_BENCH_DATA) + "/esicup/" + kLbfInstances[state.range(0)] + ".json";
  auto esicup = bench::read_esicup(path);
  if (!esicup) {
    state.SkipWithError(("missing " + path).c_str());
    return;
  }
  state.SetLabel(esicup->name);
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

}  // namespace
