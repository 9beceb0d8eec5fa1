// Cost of deriving item collision shapes with the items' settings: the first
// simplification (0.001) and the closing of concavities (0.01, 0.01) on
// circles, gears and combs with narrow slots of 50 to 2,000 vertices, with
// the closing's work count; the adversarial dense comb, whose slots all
// close one per pass, to show where the work budget is reached; and the
// simplification of finely flattened outlines of 2,000 to 30,000 vertices,
// beside the step-by-step routine it replaced; and the whole preparation of
// an item's collision shape (offset, simplification, closing, the second
// simplification) on a dense outline, a finely flattened spline with 120
// teeth along it, of 3,000 and 9,000 vertices, with the closing alone beside the
// search of every pass from scratch it replaced; and the same preparation,
// the offset alone and the closing alone on a toothed ring of 3,000 and 9,000
// vertices, a fine comb bent round (a gear or sprocket from CAD once its
// curves are flattened).
//
// The ring's preparation was 84 ms at 3,000 and 865 ms at 9,000 vertices
// (x10.2) while the offset unioned the whole outline: the offsets of its
// flanks cross each other about 2 d / tooth spacing layers deep. With the
// narrow pockets filled before the offset (the same grown shape up to the
// round joins' chord error) it is 22 ms and 34 ms (x1.5); the offset alone,
// which also measures its result (the diameter of 13,500 points nearly all
// on the hull, now read by angle), 16 ms and 50 ms, was 75 ms and 876 ms.
// The dense outline's preparation is unchanged (13 ms, 34 ms). Medians of
// 12 runs pinned to one core, the two builds alternated, load 14 to 17 on 15
// cores.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collision_outlines.hpp"
#include "collision/concavities.hpp"
#include "collision/original_shape.hpp"
#include "collision/shape_modification.hpp"

namespace {
using namespace torvane::collision;

constexpr auto kGrow = ModificationMode::Grow;

// Item import moves an outline's centroid to the origin; so do these.
std::vector<Point> centred(std::vector<Point> pts) {
  float x_max = 0, y_max = 0;
  for (const Point& p : pts) {
    x_max = std::max(x_max, p.x);
    y_max = std::max(y_max, p.y);
  }
  for (Point& p : pts) p = {p.x - x_max / 2, p.y - y_max / 2};
  return pts;
}

std::vector<Point> circle(int n) { return torvane::bench::circle_outline(n); }
std::vector<Point> gear(int n) { return torvane::bench::gear_outline(n); }
std::vector<Point> comb(int n) { return centred(torvane::bench::comb_outline(n)); }

// n / 4 teeth 1.6 wide with slots 0.4 wide: every slot qualifies.
std::vector<Point> dense_comb(int n) {
  const int teeth = n / 4;
  std::vector<Point> top;
  for (int t = 0; t < teeth; ++t) {
    float x = t * 2.0f;
    top.push_back({x, 20});
    top.push_back({x + 1.6f, 20});
    if (t + 1 < teeth) {
      top.push_back({x + 1.6f, 4});
      top.push_back({x + 2.0f, 4});
    }
  }
  std::vector<Point> pts{{0, 0}, {top.back().x, 0}};
  for (auto it = top.rbegin(); it != top.rend(); ++it) pts.push_back(*it);
  return centred(pts);
}

using Maker = std::vector<Point> (*)(int);
constexpr Maker kMakers[] = {circle, gear, comb};
constexpr const char* kNames[] = {"circle", "gear", "comb"};

void BM_SimplifyPolygon(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(kMakers[state.range(0)](int(state.range(1)))).value();
  std::size_t left = 0;
  for (auto _ : state) {
    SimplePolygon out = inner::simplify_polygon(poly, kGrow, 0.001f);
    left = out.points.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["vertices"] = double(poly.points.size());
  state.counters["left"] = double(left);
}

// The closing as item import runs it: on the shape left by the first simplification.
void BM_CloseConcavities(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(kMakers[state.range(0)](int(state.range(1)))).value();
  const SimplePolygon simplified = inner::simplify_polygon(poly, kGrow, 0.001f);
  ConcavityClosing last;
  for (auto _ : state) {
    last = inner::close_concavities_counted(simplified, kGrow, 0.01f, 0.01f);
    benchmark::DoNotOptimize(last);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["vertices"] = double(simplified.points.size());
  state.counters["closings"] = double(last.closings);
  state.counters["work"] = double(last.work);
  state.counters["budget_share"] = double(last.work) / double(kConcavityWorkBudget);
}

void real_outlines(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 3; ++kind)
    for (int n : {50, 200, 1000, 2000}) b->Args({kind, n});
}
BENCHMARK(BM_SimplifyPolygon)->Apply(real_outlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseConcavities)->Apply(real_outlines)->Unit(benchmark::kMillisecond);

// Args: routine (0 the kept-order run, 1 the step-by-step one), outline kind, vertices.
void BM_SimplifyLarge(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(kMakers[state.range(1)](int(state.range(2)))).value();
  std::size_t left = 0;
  for (auto _ : state) {
    SimplePolygon out = state.range(0) == 0 ? inner::simplify_polygon(poly, kGrow, 0.001f)
                                            : inner::simplify_polygon_stepwise(poly, kGrow, 0.001f);
    left = out.points.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "kept order, " : "stepwise, ") + kNames[state.range(1)]);
  state.counters["left"] = double(left);
}
void large_outlines(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 2}) {
    for (int n : {2000, 10000, 30000}) b->Args({0, kind, n});
    for (int n : {2000, 10000}) b->Args({1, kind, n});
  }
}
BENCHMARK(BM_SimplifyLarge)->Apply(large_outlines)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CloseDenseComb(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(dense_comb(int(state.range(0)))).value();
  ConcavityClosing last;
  for (auto _ : state) {
    last = inner::close_concavities_counted(poly, kGrow, 0.01f, 0.01f);
    benchmark::DoNotOptimize(last);
  }
  state.counters["vertices"] = double(poly.points.size());
  state.counters["closings"] = double(last.closings);
  state.counters["work"] = double(last.work);
  state.counters["budget_spent"] = last.budget_spent ? 1.0 : 0.0;
}
BENCHMARK(BM_CloseDenseComb)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(2500)
    ->Arg(3000)
    ->Arg(4000)
    ->Arg(6000)
    ->Arg(9000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A closed uniform cubic B-spline through eight control points (a blob with
// a bay), flattened finely, with 120 teeth 4 mm high along it: each a gap of
// a quarter of its pitch at the curve, then a flank and a tip along the
// curve, n / 120 points to a tooth, a fifth of them on the gap's bottom.
// tools/checks/collision_shapes_shapely.py draws the same.
std::vector<Point> dense_outline(int n) {
  static constexpr double ctrl[8][2] = {{0, 0},     {90, -10}, {180, 0}, {200, 70},
                                        {150, 120}, {100, 80}, {40, 130}, {-20, 60}};
  auto point = [](double t, double out) {
    const int seg = static_cast<int>(std::floor(t)) % 8;
    const double u = t - std::floor(t);
    const double b[4] = {(1 - u) * (1 - u) * (1 - u) / 6, (3 * u * u * u - 6 * u * u + 4) / 6,
                         (-3 * u * u * u + 3 * u * u + 3 * u + 1) / 6, u * u * u / 6};
    const double d[4] = {-(1 - u) * (1 - u) / 2, (3 * u * u - 4 * u) / 2, (-3 * u * u + 2 * u + 1) / 2, u * u / 2};
    double x = 0, y = 0, dx = 0, dy = 0;
    for (int k = 0; k < 4; ++k) {
      const double* c = ctrl[(seg + 7 + k) % 8];
      x += b[k] * c[0];
      y += b[k] * c[1];
      dx += d[k] * c[0];
      dy += d[k] * c[1];
    }
    const double len = std::hypot(dx, dy);
    return Point{static_cast<float>(x + out * dy / len), static_cast<float>(y - out * dx / len)};
  };
  const int teeth = 120, per_tooth = n / teeth, bottom = std::max(2, per_tooth / 5), tip = per_tooth - bottom;
  const double pitch = 8.0 / teeth, depth = 4.0;
  std::vector<Point> pts;
  for (int t = 0; t < teeth; ++t) {
    const double t0 = t * pitch, t1 = t0 + pitch / 4, t2 = t0 + pitch;
    for (int k = 0; k < bottom; ++k) pts.push_back(point(t0 + (t1 - t0) * k / (bottom - 1), 0));
    for (int k = 0; k < tip; ++k) pts.push_back(point(t1 + (t2 - t1) * k / (tip - 1), depth));
  }
  return pts;
}

ShapeModificationConfig item_settings() {
  ShapeModificationConfig m;
  m.max_area_change = 0.001f;
  m.offset_distance = 0.5f;  // half of 1 mm between parts
  m.concavity_closing = std::pair{0.01f, 0.01f};
  return m;
}

void BM_PrepareDenseOutline(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(dense_outline(int(state.range(0)))).value();
  const OriginalShape original{poly, DTransformation{}, item_settings(), kGrow};
  std::size_t left = 0;
  for (auto _ : state) {
    SimplePolygon out = modified_collision_shape(original).value();
    left = out.points.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["vertices"] = double(poly.points.size());
  state.counters["left"] = double(left);
}
BENCHMARK(BM_PrepareDenseOutline)->Arg(3000)->Arg(9000)->Unit(benchmark::kMillisecond);

// Args: routine (0 carried from pass to pass, 1 every pass from scratch), vertices.
void BM_CloseDenseOutline(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(dense_outline(int(state.range(1)))).value();
  const SimplePolygon offset = offset_polygon(poly, kGrow, 0.5f).value();
  const SimplePolygon simplified = inner::simplify_polygon(offset, kGrow, 0.001f);
  ConcavityClosing last;
  for (auto _ : state) {
    last = state.range(0) == 0 ? inner::close_concavities_counted(simplified, kGrow, 0.01f, 0.01f)
                               : inner::close_concavities_per_pass(simplified, kGrow, 0.01f, 0.01f);
    benchmark::DoNotOptimize(last);
  }
  state.SetLabel(state.range(0) == 0 ? "carried" : "every pass");
  state.counters["vertices"] = double(simplified.points.size());
  state.counters["closings"] = double(last.closings);
  state.counters["work"] = double(last.work);
}
BENCHMARK(BM_CloseDenseOutline)
    ->Args({0, 3000})
    ->Args({0, 9000})
    ->Args({1, 3000})
    ->Args({1, 9000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Vertex i at angle 2 pi i / n, radius 100 for even i and 96 for odd i:
// n / 2 teeth 4 deep, their tips 2 pi 100 / (n / 2) apart.
std::vector<Point> toothed_ring(int n) {
  std::vector<Point> pts;
  pts.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * i / n, r = i % 2 == 0 ? 100.0 : 96.0;
    pts.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  return pts;
}

// Args: step (0 the whole preparation, 1 the offset by 0.5 alone, 2 the
// closing 0.01 0.01 alone on the ring as given), vertices.
void BM_ToothedRing(benchmark::State& state) {
  const SimplePolygon poly = new_simple_polygon(toothed_ring(int(state.range(1)))).value();
  const OriginalShape original{poly, DTransformation{}, item_settings(), kGrow};
  std::size_t left = 0;
  for (auto _ : state) {
    SimplePolygon out = state.range(0) == 0   ? modified_collision_shape(original).value()
                        : state.range(0) == 1 ? offset_polygon(poly, kGrow, 0.5f).value()
                                              : inner::close_concavities(poly, kGrow, 0.01f, 0.01f);
    left = out.points.size();
    benchmark::DoNotOptimize(out);
  }
  constexpr const char* kSteps[] = {"prepare", "offset 0.5", "close 0.01 0.01"};
  state.SetLabel(kSteps[state.range(0)]);
  state.counters["vertices"] = double(poly.points.size());
  state.counters["left"] = double(left);
}
BENCHMARK(BM_ToothedRing)
    ->ArgsProduct({{0, 1, 2}, {3000, 9000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
