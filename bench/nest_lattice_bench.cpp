// Lattice of one part: the time of lattice_layout for a one-copy motif (rows
// along x, wider pitches on) on a rectangle, an L and a 200-vertex wavy
// part, each on a fresh problem so that its no-fit polygon is computed too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nest/lattice.hpp"

namespace {

using namespace torvane;

std::vector<kernel::P> lattice_bench_footprint(int kind) {
  if (kind == 0) return {{-20, -8}, {20, -8}, {20, 8}, {-20, 8}};
  if (kind == 1) return {{-20, -20}, {20, -20}, {20, -8}, {-8, -8}, {-8, 20}, {-20, 20}};
  std::vector<kernel::P> ring;
  for (int i = 0; i < 200; ++i) {
    const double t = 2 * std::numbers::pi * i / 200;
    const double r = 30 + 5 * std::sin(5 * t);
    ring.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return ring;
}

void BM_LatticeLayout(benchmark::State& state) {
  const std::vector<kernel::P> fp = lattice_bench_footprint(static_cast<int>(state.range(0)));
  const std::vector<double> angles{0.0};
  double area = 0.0;
  for (auto _ : state) {
    std::vector<nest::NestPart> parts{nest::prepare_nest_part(fp, angles, 1.0)};
    const nest::NestProblem problem =
        nest::new_nest_problem({{0, 0}, {3000, 1500}}, nest::Gather::bottom_left, 1, std::move(parts), {0}, {});
    auto lattice = nest::lattice_layout(problem, 0, {nest::MotifCopy{0, {0, 0}}}, true, true);
    area = lattice ? lattice->area_per_copy : 0.0;
    benchmark::DoNotOptimize(lattice);
  }
  state.counters["area_per_copy"] = area;
}
BENCHMARK(BM_LatticeLayout)->ArgName("rect_l_wavy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
