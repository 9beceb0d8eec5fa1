// Curve flattening and joining of open paths as the drawing import meets
// them: microseconds and output vertices per cubic Bézier, per degree-3
// spline of 50 control points and per ellipse of ratio 0.3; and the time per
// 1,000 loose segments joined into loops, which should stay flat as the
// drawing grows.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "base/random.hpp"
#include "geometry/curve.hpp"
#include "geometry/join.hpp"

namespace {

using torvane::base::Xoshiro256pp;
using torvane::kernel::P;
using torvane::kernel::Pline;
using namespace torvane::geometry;

constexpr double tolerance = 0.01;
constexpr int curves_per_run = 200;

double draw(Xoshiro256pp& rng, double lo, double hi) { return lo + (hi - lo) * rng.unit_f64(); }

void report_curves(benchmark::State& state, std::size_t vertices) {
  const double curves = static_cast<double>(curves_per_run);
  state.counters["s_per_curve"] =
      benchmark::Counter(curves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["vertices_per_curve"] = static_cast<double>(vertices) / curves;
}

struct Cubic {
  std::array<P, 4> p;
  P operator()(double t) const {
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
  }
};

// SVG-sized Béziers: 5 to 100 mm across, control points anywhere around.
void BM_FlattenCubicBezier(benchmark::State& state) {
  Xoshiro256pp rng(1);
  std::vector<Cubic> curves;
  for (int i = 0; i < curves_per_run; ++i) {
    const double size = draw(rng, 5.0, 100.0);
    Cubic c;
    for (P& p : c.p) p = {draw(rng, 0.0, size), draw(rng, 0.0, size)};
    curves.push_back(c);
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (const Cubic& c : curves) vertices += flatten_curve(c, 0.0, 1.0, 1, tolerance).size();
    benchmark::DoNotOptimize(vertices);
  }
  report_curves(state, vertices);
}
BENCHMARK(BM_FlattenCubicBezier)->Unit(benchmark::kMillisecond);

struct Spline {
  std::vector<double> knots;
  std::vector<P> points;
  std::vector<double> weights;
};

// Degree-3 splines of 50 control points on a random walk (a traced outline
// some 300 mm long), clamped uniform knots; half of them rational.
void BM_FlattenSpline50(benchmark::State& state) {
  Xoshiro256pp rng(2);
  std::vector<Spline> splines;
  for (int i = 0; i < curves_per_run; ++i) {
    Spline s;
    P at{0, 0};
    double heading = draw(rng, 0.0, 2.0 * std::numbers::pi);
    for (int k = 0; k < 50; ++k) {
      heading += draw(rng, -0.8, 0.8);
      at = at + 6.0 * P{std::cos(heading), std::sin(heading)};
      s.points.push_back(at);
      if (i % 2 == 1) s.weights.push_back(draw(rng, 0.5, 2.0));
    }
    for (int k = 0; k < 4; ++k) s.knots.push_back(0.0);
    for (int k = 1; k < 47; ++k) s.knots.push_back(k);
    for (int k = 0; k < 4; ++k) s.knots.push_back(47.0);
    splines.push_back(std::move(s));
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (const Spline& s : splines) {
      vertices += flatten_spline(3, s.knots, s.points, s.weights, tolerance)->size();
    }
    benchmark::DoNotOptimize(vertices);
  }
  report_curves(state, vertices);
}
BENCHMARK(BM_FlattenSpline50)->Unit(benchmark::kMillisecond);

// Full ellipses of ratio 0.3, major radius 2 to 500 mm, any rotation.
void BM_FlattenEllipse03(benchmark::State& state) {
  Xoshiro256pp rng(3);
  struct Ellipse {
    P major;
    P minor;
  };
  std::vector<Ellipse> ellipses;
  for (int i = 0; i < curves_per_run; ++i) {
    const double r = std::exp(draw(rng, std::log(2.0), std::log(500.0)));
    const double a = draw(rng, 0.0, 2.0 * std::numbers::pi);
    const P major{r * std::cos(a), r * std::sin(a)};
    ellipses.push_back({major, 0.3 * P{-major.y, major.x}});
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (const Ellipse& e : ellipses) {
      vertices +=
          flatten_ellipse({10, 10}, e.major, e.minor, 0.0, 2.0 * std::numbers::pi, tolerance).size();
    }
    benchmark::DoNotOptimize(vertices);
  }
  report_curves(state, vertices);
}
BENCHMARK(BM_FlattenEllipse03)->Unit(benchmark::kMillisecond);

// A sheet of rectangles, each drawn as four loose lines whose ends miss by
// 0.01 mm, some drawn backwards, all in shuffled order.
std::vector<Pline> loose_segments(std::size_t count) {
  Xoshiro256pp rng(4);
  std::vector<Pline> lines;
  const std::size_t rects = count / 4;
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(rects))));
  for (std::size_t r = 0; r < rects; ++r) {
    const double x = static_cast<double>(r % side) * 30.0;
    const double y = static_cast<double>(r / side) * 30.0;
    const double w = draw(rng, 5.0, 25.0), h = draw(rng, 5.0, 25.0);
    const std::array<P, 4> c{P{x, y}, P{x + w, y}, P{x + w, y + h}, P{x, y + h}};
    for (int k = 0; k < 4; ++k) {
      P a = c[k];
      P b = c[(k + 1) % 4];
      b = b + P{0.01 * draw(rng, -0.7, 0.7), 0.01 * draw(rng, -0.7, 0.7)};
      if (rng.below(3) == 0) std::swap(a, b);
      lines.push_back(Pline{{{a.x, a.y, 0.0}, {b.x, b.y, 0.0}}, false});
    }
  }
  rng.shuffle(std::span<Pline>(lines));
  return lines;
}

void BM_JoinOpenPaths(benchmark::State& state) {
  const std::vector<Pline> lines = loose_segments(static_cast<std::size_t>(state.range(0)));
  std::size_t loops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Pline> input = lines;
    state.ResumeTiming();
    const JoinedPaths joined = join_open_paths(std::move(input));
    loops = joined.loops.size();
    benchmark::DoNotOptimize(loops);
  }
  state.counters["s_per_1k_paths"] =
      benchmark::Counter(static_cast<double>(lines.size()) / 1000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["loops"] = static_cast<double>(loops);
}
BENCHMARK(BM_JoinOpenPaths)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
