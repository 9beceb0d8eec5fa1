// The strip optimizer: evaluations per second of a left-bottom placement
// search among 50 placed concave items, and the time of the constructive
// start on the ESICUP instances Shapes0 and Albano.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collision_outlines.hpp"
#include "bench/esicup_instances.hpp"
#include "collision/instance.hpp"
#include "optimizer/lbf.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/search.hpp"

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

}  // namespace
