// Speed of the collision engine's polygon hot path and construction:
// transform_polygon_into (once per candidate placement, must not allocate)
// and new_simple_polygon (quadratic, at import).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/counting_new.hpp"
#include "collision/convex_hull.hpp"
#include "collision/d_transformation.hpp"
#include "collision/pole_search.hpp"
#include "collision/simple_polygon.hpp"

using torvane::bench::g_allocations;

namespace {
using namespace torvane::collision;

// A star-shaped outline with n vertices whose radii vary deterministically.
std::vector<Point> star_outline(int n) {
  // The radius stays between 20 and 100 because the product of the sines lies within -1 and 1.
  // With a positive radius and a steadily growing angle the outline can't cross itself.
  std::vector<Point> pts;
  for (int k = 0; k < n; ++k) {
    double a = 2.0 * 3.141592653589793 * k / n;
    double r = 100.0 * (0.6 + 0.4 * std::sin(7.0 * a) * std::sin(3.0 * a + 1.0));
    pts.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  return pts;
}

// Starts from the polygon's own `poi` and searches for each further pole with those already found
// as input, until there are `poles` of them. All of them count as fail-fast poles.
SimplePolygon with_surrogate(int n, std::size_t poles) {
  SimplePolygon p = new_simple_polygon(star_outline(n)).value();
  SPSurrogate s;
  s.poles.push_back(p.poi);
  while (s.poles.size() < poles) s.poles.push_back(find_pole(p, s.poles).value());
  s.hull_indices = convex_hull_indices(p);
  s.fail_fast_pole_count = s.poles.size();
  p.surrogate = std::move(s);
  return p;
}

void BM_TransformPolygonInto(benchmark::State& state) {
  const SimplePolygon ref = with_surrogate(static_cast<int>(state.range(0)), 64);
  // A copy of `ref` already has room for as many points and poles, so the calls below can
  // overwrite it in place.
  SimplePolygon dest = ref;
  // Sixteen moves, every second one with the flip flag set, made before the allocation count is
  // read.
  std::vector<Transformation> moves;
  for (int i = 0; i < 16; ++i)
    moves.push_back(compose_d_transformation({i % 2 == 1, 0.37f * i, {3.0f * i, -2.0f * i}}).value());
  std::size_t i = 0;
  // Read after the set-up, whose allocations would otherwise be charged to the calls.
  long before = g_allocations.load();
  for (auto _ : state) {
    auto r = transform_polygon_into(dest, ref, moves[i++ % moves.size()]);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(dest.points.data());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TransformPolygonInto)->Arg(50)->Arg(200);

void BM_NewSimplePolygon(benchmark::State& state) {
  const std::vector<Point> outline = star_outline(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto p = new_simple_polygon(outline);
    benchmark::DoNotOptimize(p);
  }
}
// With quadratic cost, going from 1000 to 2000 vertices should take about four times as long.
BENCHMARK(BM_NewSimplePolygon)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
