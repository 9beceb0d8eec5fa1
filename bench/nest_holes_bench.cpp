// Hole regions of a round hole, an L-shaped hole and a 200-vertex wavy hole
// drawn with arcs: the time of one free_region_of_hole and of one
// largest_hole_rect (at most 2,432 containment tests).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nest/holes/holes.hpp"

namespace {

using namespace torvane;

kernel::Pline bench_hole(int kind) {
  if (kind == 0) {
    return kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{100, 50, 1}, {0, 50, 1}}, true);
  }
  if (kind == 1) {
    const std::vector<kernel::P> l{{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}};
    return kernel::pline_from_points(l, true);
  }
  // r = 40 + 4 sin(6 t) sampled at 200 points, each segment a gentle arc.
  std::vector<kernel::PlineVertex> vs;
  for (int i = 0; i < 200; ++i) {
    const double t = 2 * std::numbers::pi * i / 200;
    const double r = 40 + 4 * std::sin(6 * t);
    vs.push_back({r * std::cos(t), r * std::sin(t), 0.02});
  }
  return kernel::pline_from_vertices(vs, true);
}

void BM_FreeRegionOfHole(benchmark::State& state) {
  const kernel::Pline hole = bench_hole(static_cast<int>(state.range(0)));
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto region = nest::free_region_of_hole(hole, 3.0);
    pieces = region ? region->obstacles.size() : 0;
    benchmark::DoNotOptimize(region);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_FreeRegionOfHole)->ArgName("round_l_wavy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LargestHoleRect(benchmark::State& state) {
  const kernel::Pline hole = bench_hole(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rect = nest::largest_hole_rect(hole, 3.0);
    benchmark::DoNotOptimize(rect);
  }
}
BENCHMARK(BM_LargestHoleRect)->ArgName("round_l_wavy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
