// No-fit polygons of two footprints of 4, 20 and 80 convex pieces each (a
// staircase of rectangles against a turned copy of itself): the time of one
// nfp_from_pieces, the union of every piece pair's Minkowski sum. And the
// pairs a plate shop's job meets most, at the four quarter turns: two
// flanges (one sum each), a flange and an L bracket with a filleted inside
// corner (a union of a few sums) and two such brackets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/pline.hpp"
#include "nest/problem/nfp.hpp"
#include "nest/problem/prepare.hpp"

namespace {

using namespace torvane;

// k rectangles side by side, rectangle i from x = 3i to 3i + 3 and from y = 0
// to 2(k - i): the convex pieces of a staircase footprint.
std::vector<nest::Ring> staircase(int k) {
  std::vector<nest::Ring> pieces;
  for (int i = 0; i < k; ++i) {
    const double x0 = 3.0 * i, x1 = x0 + 3.0, y1 = 2.0 * (k - i);
    pieces.push_back({{x0, 0}, {x1, 0}, {x1, y1}, {x0, y1}});
  }
  return pieces;
}

void BM_NfpFromPieces(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const std::vector<nest::Ring> fixed = staircase(k);
  const std::vector<nest::Ring> moving = nest::turn_pieces(staircase(k), 37.0);
  std::size_t rings = 0;
  for (auto _ : state) {
    auto nfp = nest::nfp_from_pieces(fixed, moving);
    rings = nfp.size();
    benchmark::DoNotOptimize(nfp);
  }
  state.counters["polygons"] = static_cast<double>(rings);
}
BENCHMARK(BM_NfpFromPieces)->Arg(4)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

// Footprints as the driver makes them with 5 mm spacing: a flange of radius
// 110 and an L bracket 150 x 110, 30 thick, with an inside fillet of 15.
std::vector<nest::Ring> flange_pieces() {
  const std::vector<kernel::PlineVertex> v = {{-110, 0, 1.0}, {110, 0, 1.0}};
  return nest::convex_decompose(
      nest::footprint_points(kernel::pline_from_vertices(v, true), nest::footprint_grow(5), {0, 0}));
}

std::vector<nest::Ring> bracket_pieces() {
  const double q = std::tan(std::numbers::pi / 8);
  const std::vector<kernel::PlineVertex> v = {{0, 0, 0},   {150, 0, 0},  {150, 30, 0}, {45, 30, -q},
                                              {30, 45, 0}, {30, 110, 0}, {0, 110, 0}};
  return nest::convex_decompose(
      nest::footprint_points(kernel::pline_from_vertices(v, true), nest::footprint_grow(5), {75, 55}));
}

// Arg: 0 flange against flange, 1 flange against bracket, 2 bracket against
// bracket; each iteration makes the four quarter-turn values.
void BM_NfpShopPairs(benchmark::State& state) {
  const std::vector<nest::Ring> flange = flange_pieces(), bracket = bracket_pieces();
  const std::vector<nest::Ring>& fixed = state.range(0) == 2 ? bracket : flange;
  const std::vector<nest::Ring>& moving = state.range(0) == 0 ? flange : bracket;
  std::size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (const double turn : {0.0, 90.0, 180.0, 270.0}) {
      const nest::NoFitPolygon nfp = nest::no_fit_polygon(fixed, 0.0, moving, turn);
      for (const kernel::Polygon& p : nfp.polygons) vertices += p.outer.size();
      benchmark::DoNotOptimize(nfp);
    }
  }
  state.counters["fixed_pieces"] = static_cast<double>(fixed.size());
  state.counters["moving_pieces"] = static_cast<double>(moving.size());
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_NfpShopPairs)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
