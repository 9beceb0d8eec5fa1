// Cost of deriving item collision shapes with the items' settings: the first
// simplification (0.001) and the closing of concavities (0.01, 0.01) on
// circles, gears and combs with narrow slots of 50 to 2,000 vertices, with
// the closing's work count; the adversarial dense comb, whose slots all
// close one per pass, to show where the work budget is reached; and the
// simplification of finely flattened outlines of 2,000 to 30,000 vertices,
// beside the step-by-step routine it replaced.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collision_outlines.hpp"
#include "collision/concavities.hpp"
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
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
