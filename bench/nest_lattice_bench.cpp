// Lattices: the time of lattice_layout for a one-copy motif (rows along x,
// wider pitches on) on a rectangle, an L and a 200-vertex wavy part, and of
// build_lattice_cache for 10 parts of 20 copies each with quarter turns and
// with 15 degree turns; each on a fresh problem, so that its no-fit polygons
// are computed too (compare with the search's 0.75 s warm-up).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nest/patterns/lattice.hpp"
#include "nest/patterns/lattice_table.hpp"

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

// Ten small footprints: rectangles, Ls, triangles and a star of 6 points.
std::vector<std::vector<kernel::P>> lattice_bench_parts() {
  std::vector<std::vector<kernel::P>> parts;
  for (int i = 0; i < 10; ++i) {
    const double s = 10.0 + 3.0 * i;
    switch (i % 4) {
      case 0: parts.push_back({{-s, -s / 3}, {s, -s / 3}, {s, s / 3}, {-s, s / 3}}); break;
      case 1: parts.push_back({{-s, -s}, {s, -s}, {s, -s / 3}, {-s / 3, -s / 3}, {-s / 3, s}, {-s, s}}); break;
      case 2: parts.push_back({{-s, -s / 2}, {s, -s / 2}, {-s, s / 2}}); break;
      default: {
        std::vector<kernel::P> star;
        for (int k = 0; k < 12; ++k) {
          const double r = k % 2 ? s / 2 : s;
          const double t = std::numbers::pi * k / 6;
          star.push_back({r * std::cos(t), r * std::sin(t)});
        }
        parts.push_back(star);
      }
    }
  }
  return parts;
}

void BM_BuildLatticeCache(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  std::vector<double> angles;
  for (int i = 0; i < 360 / turns; ++i) angles.push_back(i * turns);
  const auto footprints = lattice_bench_parts();
  std::vector<std::uint64_t> instance_part;
  for (std::uint64_t p = 0; p < footprints.size(); ++p) instance_part.insert(instance_part.end(), 20, p);
  std::size_t lattices = 0;
  for (auto _ : state) {
    std::vector<nest::NestPart> parts;
    for (const auto& fp : footprints) parts.push_back(nest::prepare_nest_part(fp, angles, 1.0));
    const nest::NestProblem problem = nest::new_nest_problem({{0, 0}, {3000, 1500}}, nest::Gather::bottom_left, 1,
                                                             std::move(parts), instance_part, {});
    nest::build_lattice_cache(problem, {});
    lattices = 0;
    for (const auto& list : *nest::lattice_cache_ready(problem)) lattices += list.size();
  }
  state.counters["lattices"] = static_cast<double>(lattices);
}
BENCHMARK(BM_BuildLatticeCache)->ArgName("turn_deg")->Arg(90)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
