// Speed of the pocket shape check on a sound pocket with a grid of round
// islands: every island is measured against the outline and against every
// later island, so the time grows with the square of the island count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "geometry/feature_check.hpp"

namespace {

using namespace torvane;

void pocket_with_arc_islands(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const double pitch = 10.0;
  const double size = side * pitch + 10.0;
  const kernel::Pline outline{{{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}, true};
  std::vector<kernel::Pline> islands;
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const double cx = 10.0 + col * pitch, cy = 10.0 + row * pitch, r = 3.0;
      islands.push_back(kernel::Pline{{{cx - r, cy, -1}, {cx + r, cy, -1}}, true});
    }
  }
  const std::vector<std::reference_wrapper<const kernel::Pline>> refs(islands.begin(),
                                                                      islands.end());
  if (geometry::check_pocket_shape(outline, refs)) state.SkipWithError("fixture is not sound");
  for (auto _ : state) benchmark::DoNotOptimize(geometry::check_pocket_shape(outline, refs));
  state.counters["islands"] = static_cast<double>(islands.size());
}
BENCHMARK(pocket_with_arc_islands)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
