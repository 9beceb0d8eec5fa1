// Speed of the kernel's offsets: the kerf offset of a long contour with arcs
// (both ways), and a plate with 200 holes, offset hole by hole as the sheet
// planner does and as one shape with 200 islands as pocket clearing does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/offset.hpp"
#include "kernel/pline.hpp"

namespace {

using namespace torvane::kernel;

constexpr double pi = std::numbers::pi;

// A wavy closed loop of n segments, every other one an arc, as a flattened
// spline outline looks: with deep enough waves that a 1 mm kerf pinches some.
Pline wavy_loop(int n) {
  Pline pl;
  pl.closed = true;
  pl.vertices.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2 * pi * i / n;
    const double r = 500 + 20 * std::sin(13 * t) + 3 * std::cos(211 * t);
    pl.vertices.push_back({r * std::cos(t), r * std::sin(t), i % 2 == 0 ? 0.05 : 0.0});
  }
  return pl;
}

// A 2000 x 1000 plate with 20 x 10 holes: circles and rounded squares.
struct Plate {
  Pline outer;
  std::vector<Pline> holes;  // clockwise
};

Plate plate_with_holes() {
  Plate p;
  p.outer = pline_from_points(std::vector<P>{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, true);
  const double b = std::tan(pi / 8);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double cx = 50 + 100 * i;
      const double cy = 50 + 100 * j;
      Pline h;
      if ((i + j) % 2 == 0) {
        h = {{{cx - 30, cy, 1.0}, {cx + 30, cy, 1.0}}, true};
      } else {
        h = pline_from_vertices(std::vector<PlineVertex>{{cx - 25, cy - 35, 0}, {cx + 25, cy - 35, b},
                                                         {cx + 35, cy - 25, 0}, {cx + 35, cy + 25, b},
                                                         {cx + 25, cy + 35, 0}, {cx - 25, cy + 35, b},
                                                         {cx - 35, cy + 25, 0}, {cx - 35, cy - 25, b}},
                                true);
      }
      pline_invert(h);
      p.holes.push_back(std::move(h));
    }
  }
  return p;
}

void BM_KerfOffset5000Outward(benchmark::State& state) {
  const Pline loop = wavy_loop(5000);
  for (auto _ : state) benchmark::DoNotOptimize(parallel_offset(loop, -1.0));
}
BENCHMARK(BM_KerfOffset5000Outward)->Unit(benchmark::kMillisecond);

void BM_KerfOffset5000Inward(benchmark::State& state) {
  const Pline loop = wavy_loop(5000);
  for (auto _ : state) benchmark::DoNotOptimize(parallel_offset(loop, 1.0));
}
BENCHMARK(BM_KerfOffset5000Inward)->Unit(benchmark::kMillisecond);

// Outline out and every hole in by half a 2 mm kerf.
void BM_Plate200HolesKerf(benchmark::State& state) {
  const Plate plate = plate_with_holes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(parallel_offset(plate.outer, -1.0));
    for (const Pline& h : plate.holes) benchmark::DoNotOptimize(parallel_offset(h, -1.0));
  }
}
BENCHMARK(BM_Plate200HolesKerf)->Unit(benchmark::kMillisecond);

// The plate as a pocket with 200 islands, at a ring distance where islands
// merge in pairs (gaps of 35 and 40 mm, d = 18).
void BM_Plate200IslandsShapeOffset(benchmark::State& state) {
  const Plate plate = plate_with_holes();
  for (auto _ : state) benchmark::DoNotOptimize(shape_offset(plate.outer, plate.holes, 18.0));
}
BENCHMARK(BM_Plate200IslandsShapeOffset)->Unit(benchmark::kMillisecond);

}  // namespace
