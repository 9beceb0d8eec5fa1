// Speed of the placement transform on a long polyline (turned off and on the
// quarter turns, and mirrored) and of the block search over a sheet of 2,000
// rectangles, which tests every pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "base/random.hpp"
#include "geometry/block.hpp"
#include "geometry/place.hpp"

namespace {

using namespace torvane;

// A closed wavy ring of n vertices, every third segment an arc.
kernel::Pline long_ring(std::size_t n) {
  kernel::Pline pl;
  pl.closed = true;
  pl.vertices.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    const double r = 500 + 20 * std::sin(40 * t);
    pl.vertices.push_back({r * std::cos(t), r * std::sin(t), i % 3 == 0 ? 0.05 : 0.0});
  }
  return pl;
}

void place_ring(benchmark::State& state, geometry::Placement placement) {
  const kernel::Pline ring = long_ring(10'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(geometry::place_polyline(placement, {12.5, -7.25}, ring));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ring.vertices.size()));
}
BENCHMARK_CAPTURE(place_ring, turned_37, geometry::Placement{1500, 800, 37, false, 0});
BENCHMARK_CAPTURE(place_ring, turned_90, geometry::Placement{1500, 800, 90, false, 0});
BENCHMARK_CAPTURE(place_ring, mirrored_37, geometry::Placement{1500, 800, 37, true, 0});

using Rects = std::vector<std::optional<kernel::Rect>>;

// 2,000 equal rectangles laid 50 x 40 at the gap: one large block.
Rects full_grid() {
  Rects rects;
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 50; ++col) {
      const double x = col * 52.0, y = row * 32.0;
      rects.push_back(kernel::Rect{{x, y}, {x + 50, y + 30}});
    }
  }
  return rects;
}

// 2,000 rectangles of a few sizes in rows with random gaps: short runs join,
// most pairs are far apart.
Rects scattered_rows() {
  base::Xoshiro256pp rng(7);
  Rects rects;
  double x = 0, y = 0;
  for (int i = 0; i < 2000; ++i) {
    const double w = 20.0 + 10.0 * static_cast<double>(rng.below(3));
    if (x + w > 3000) {
      x = 0;
      y += 42;
    }
    rects.push_back(kernel::Rect{{x, y}, {x + w, y + 40}});
    x += w + (rng.below(2) == 0 ? 2.0 : 5.0);
    if (i % 97 == 0) rects.push_back(std::nullopt);
  }
  return rects;
}

void detect_grids(benchmark::State& state, Rects (*layout)()) {
  const Rects rects = layout();
  const std::vector<bool> joinable(rects.size(), true);
  std::size_t blocks = 0;
  for (auto _ : state) {
    const geometry::PartGrids grids = geometry::detect_part_grids(rects, joinable, 2.0);
    blocks = grids.blocks.size();
    benchmark::DoNotOptimize(grids);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK_CAPTURE(detect_grids, grid_50x40, full_grid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(detect_grids, scattered_rows, scattered_rows)->Unit(benchmark::kMillisecond);

}  // namespace
