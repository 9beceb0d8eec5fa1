// Item import and the strip-packing problem under the optimizer's settings
// (simplification 0.001, closing 0.01 / 0.01, the system's surrogates):
// one import_item on circles, gears and combs with narrow slots of 50 to
// 2,000 vertices, split into its steps (simplify, close, simplify again,
// surrogate); one 30,000-vertex circle and gear imported whole;
// build_sp_instance of 300 items on 1, 2 and 4 threads and of 300 items of
// 200 to 2,000 vertices on 1 and 8 threads; and with
// 300 items placed, a place + remove pair, save_layout and restore_layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collision_outlines.hpp"
#include "collision/concavities.hpp"
#include "collision/fail_fast.hpp"
#include "collision/problem.hpp"

namespace {
using namespace torvane::collision;

constexpr auto kGrow = ModificationMode::Grow;

ImportConfig optimizer_config() { return optimizer_import_config(); }

std::vector<Point> circle(int n, double r = 100.0) { return torvane::bench::circle_outline(n, r); }
std::vector<Point> gear(int n, double root = 100.0) { return torvane::bench::gear_outline(n, root); }
std::vector<Point> comb(int n, double = 0.0) { return torvane::bench::comb_outline(n); }

using Maker = std::vector<Point> (*)(int, double);
constexpr Maker kMakers[] = {circle, gear, comb};
constexpr const char* kNames[] = {"circle", "gear", "comb"};
constexpr const char* kSteps[] = {"whole import", "simplify", "close", "simplify again", "surrogate"};

ItemInput outline_input(std::uint64_t id, std::uint64_t demand, std::vector<Point> pts) {
  ItemInput in;
  in.id = id;
  in.demand = demand;
  in.shape.value = ShapeInput::Outline{std::move(pts)};
  in.rotations.value = RotationInput::Step{90.0f};
  return in;
}

// Args: outline kind, vertices, step (0 the whole import_item, 1 to 4 its steps).
void BM_ImportItem(benchmark::State& state) {
  const ImportConfig config = optimizer_config();
  const ItemInput in = outline_input(1, 1, kMakers[state.range(0)](int(state.range(1)), 100.0));
  // The centred outline and the inputs of each step, as import_item makes them.
  const auto item = import_item(config, in, 0).value();
  const SimplePolygon centred = inner::transform_polygon_clone(
      item->original_shape->shape, inner::compose_d_transformation(item->original_shape->pre_transformation));
  const SimplePolygon simplified = inner::simplify_polygon(centred, kGrow, 0.001f);
  const SimplePolygon closed = inner::close_concavities(simplified, kGrow, 0.01f, 0.01f);
  const SimplePolygon final_shape = inner::simplify_polygon(closed, kGrow, 0.0001f);
  const SPSurrogateConfig surrogate_config = system_surrogate_config();
  for (auto _ : state) {
    switch (state.range(2)) {
      case 0:
        benchmark::DoNotOptimize(import_item(config, in, 0));
        break;
      case 1:
        benchmark::DoNotOptimize(inner::simplify_polygon(centred, kGrow, 0.001f));
        break;
      case 2:
        benchmark::DoNotOptimize(inner::close_concavities(simplified, kGrow, 0.01f, 0.01f));
        break;
      case 3:
        benchmark::DoNotOptimize(inner::simplify_polygon(closed, kGrow, 0.0001f));
        break;
      default: {
        SimplePolygon s = final_shape;
        s.surrogate.reset();
        benchmark::DoNotOptimize(inner::generate_polygon_surrogate(s, surrogate_config));
        break;
      }
    }
  }
  state.SetLabel(std::string(kNames[state.range(0)]) + ", " + kSteps[state.range(2)]);
  state.counters["vertices"] = double(centred.points.size());
  state.counters["left"] = double(item->collision_shape->points.size());
}
void import_cases(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 3; ++kind)
    for (int n : {50, 200, 1000, 2000})
      for (int step = 0; step < 5; ++step) b->Args({kind, n, step});
}
BENCHMARK(BM_ImportItem)->Apply(import_cases)->Unit(benchmark::kMillisecond);

// A finely flattened outline as a real drawing gives it, prepared whole.
void BM_ImportLargeItem(benchmark::State& state) {
  const ImportConfig config = optimizer_config();
  const ItemInput in = outline_input(1, 1, kMakers[state.range(0)](int(state.range(1)), 100.0));
  std::size_t left = 0;
  for (auto _ : state) {
    auto item = import_item(config, in, 0);
    left = item ? (*item)->collision_shape->points.size() : 0;
    benchmark::DoNotOptimize(item);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["left"] = double(left);
}
BENCHMARK(BM_ImportLargeItem)->Args({0, 30000})->Args({2, 30000})->Iterations(1)->Unit(benchmark::kMillisecond);

// 300 items of 20 to 200 vertices and 15 to 40 mm, a fifth of them gears.
SPInstanceInput instance_input() {
  SPInstanceInput in{"torvane", {}, 0.0f, 1500.0f};
  for (std::uint64_t i = 0; i < 300; ++i) {
    const int n = 20 + int(i * 37 % 181);
    const double r = 15.0 + double(i * 13 % 26);
    in.items.push_back(outline_input(i, 1, i % 5 == 0 ? gear(n, r) : circle(n, r)));
  }
  return in;
}

void BM_BuildSPInstance(benchmark::State& state) {
  const ImportConfig config = optimizer_config();
  const SPInstanceInput in = instance_input();
  for (auto _ : state) benchmark::DoNotOptimize(build_sp_instance(config, in, std::size_t(state.range(0))));
  state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_BuildSPInstance)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

// 300 items of 200 to 2,000 vertices and 15 to 40 mm, a fifth of them gears.
void BM_BuildSPInstanceFine(benchmark::State& state) {
  const ImportConfig config = optimizer_config();
  SPInstanceInput in{"torvane", {}, 0.0f, 1500.0f};
  for (std::uint64_t i = 0; i < 300; ++i) {
    const int n = 200 + int(i * 337 % 1801);
    const double r = 15.0 + double(i * 13 % 26);
    in.items.push_back(outline_input(i, 1, i % 5 == 0 ? gear(n, r) : circle(n, r)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(build_sp_instance(config, in, std::size_t(state.range(0))));
  state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_BuildSPInstanceFine)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 3000 x 1500 strip with the 300 items placed on a grid, 90 mm apart.
struct Placed300 {
  SPInstance instance = build_sp_instance(optimizer_config(), instance_input()).value();
  SPProblem problem = make_problem();
  SPProblem make_problem() {
    SPProblem p = new_sp_problem(instance).value();
    (void)change_strip_width(p, 3000.0f);
    for (std::uint64_t i = 0; i < 300; ++i) {
      const float x = 50.0f + 90.0f * float(i % 30), y = 50.0f + 90.0f * float(i / 30);
      (void)place_item_in_problem(p, SPPlacement{i, DTransformation{false, 0.0f, {x, y}}}).value();
    }
    return p;
  }
};

Placed300& placed300() {
  static Placed300 p;
  return p;
}

void BM_PlaceRemovePair(benchmark::State& state) {
  Layout layout = placed300().problem.layout;
  const auto item = placed300().instance.items[0].first;
  for (auto _ : state) {
    const PlacedItemKey k = place_item(layout, item, DTransformation{false, 0.0f, {2800.0f, 1400.0f}}).value();
    benchmark::DoNotOptimize(remove_item(layout, k));
  }
  state.counters["placed"] = double(layout.placed_items.size());
}
BENCHMARK(BM_PlaceRemovePair)->Unit(benchmark::kMicrosecond);

void BM_SaveLayout(benchmark::State& state) {
  const Layout& layout = placed300().problem.layout;
  for (auto _ : state) benchmark::DoNotOptimize(save_layout(layout));
}
BENCHMARK(BM_SaveLayout)->Unit(benchmark::kMicrosecond);

// Args: 0 restores the state the layout is in, 1 restores after one item moved.
void BM_RestoreLayout(benchmark::State& state) {
  Layout layout = placed300().problem.layout;
  const LayoutSnapshot snap = save_layout(layout);
  const PlacedItemKey first = layout.placed_items.begin().operator*().key;
  for (auto _ : state) {
    if (state.range(0) == 1) {
      state.PauseTiming();
      PlacedItem moved = remove_item(layout, first).value();
      (void)place_item(layout, moved.item, DTransformation{false, 0.0f, {2800.0f, 1400.0f}}).value();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(restore_layout(layout, snap));
  }
}
BENCHMARK(BM_RestoreLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
