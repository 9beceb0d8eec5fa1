// No-fit polygons of two footprints of 4, 20 and 80 convex pieces each (a
// staircase of rectangles against a turned copy of itself): the time of one
// nfp_from_pieces, the union of every piece pair's Minkowski sum.
#include <benchmark/benchmark.h>

#include <vector>

#include "nest/problem/nfp.hpp"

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

}  // namespace
