// Speed of the plane geometry kernel's heavy calls: the self-intersection
// search on a long smooth loop, the union of many overlapping convex
// polygons, and the per-point tests the nester repeats millions of times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "kernel/intersect.hpp"
#include "kernel/overlay.hpp"
#include "kernel/pline.hpp"
#include "kernel/predicates.hpp"

namespace {

using namespace torvane::kernel;

// A wavy closed loop of n segments, every other one a gentle arc, as a
// flattened spline of a cut outline looks.
Pline spline_like_loop(int n) {
  Pline pl;
  pl.closed = true;
  pl.vertices.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    const double r = 500 + 20 * std::sin(13 * t) + 5 * std::cos(71 * t);
    pl.vertices.push_back({r * std::cos(t), r * std::sin(t), i % 2 == 0 ? 0.01 : 0.0});
  }
  return pl;
}

void BM_SelfIntersections10k(benchmark::State& state) {
  const Pline loop = spline_like_loop(10000);
  for (auto _ : state) {
    auto r = pline_self_intersections(loop);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SelfIntersections10k)->Unit(benchmark::kMillisecond);

std::vector<Polygon> convex_polygons(int count) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> pos(0, 2000);
  std::uniform_real_distribution<double> rad(20, 80);
  std::vector<Polygon> out;
  for (int k = 0; k < count; ++k) {
    const double cx = pos(rng), cy = pos(rng), r = rad(rng);
    Ring ring;
    const int n = 6 + k % 10;
    for (int i = 0; i < n; ++i) {
      const double t = 2 * std::numbers::pi * i / n + 0.1 * k;
      ring.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    out.push_back({std::move(ring), {}});
  }
  return out;
}

void BM_Union1000Convex(benchmark::State& state) {
  const auto polys = convex_polygons(1000);
  for (auto _ : state) {
    auto u = overlay_union(polys);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_Union1000Convex)->Unit(benchmark::kMillisecond);

void BM_ContainsPoint(benchmark::State& state) {
  const Pline loop = spline_like_loop(static_cast<int>(state.range(0)));
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pline_contains_point(loop, {x, 3.0}));
    x = x > 600 ? -600 : x + 7.3;
  }
}
BENCHMARK(BM_ContainsPoint)->Arg(64)->Arg(1024);

void BM_Orient2dNearDegenerate(benchmark::State& state) {
  double y = 0.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orient2d({12, 12}, {24, 24}, {0.5, y}));
    y = std::nextafter(y, 1.0);
  }
}
BENCHMARK(BM_Orient2dNearDegenerate);

void BM_Orient2dPlain(benchmark::State& state) {
  double y = 3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orient2d({12, 12}, {24, 24}, {0.5, y}));
    y += 1e-3;
  }
}
BENCHMARK(BM_Orient2dPlain);

}  // namespace
