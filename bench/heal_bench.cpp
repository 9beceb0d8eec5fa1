// Speed of healing and classification on drawings as readers deliver them:
// parts drawn as four loose sides with small gaps and two-arc holes, some
// shapes drawn twice and some stray lines. The time per input polyline should
// stay flat as the drawing grows. A second case: one outline with a great
// many holes, the worst case of the containment search.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "geometry/classify.hpp"
#include "geometry/heal.hpp"

namespace {

using namespace torvane;
using kernel::Pline;

Pline line(double x0, double y0, double x1, double y1) { return Pline{{{x0, y0, 0}, {x1, y1, 0}}, false}; }

Pline circle(double cx, double cy, double r) { return Pline{{{cx - r, cy, 1}, {cx + r, cy, 1}}, true}; }

std::vector<Pline> loose_drawing(int parts) {
  std::vector<Pline> out;
  std::vector<Pline> twice;
  const int columns = 100;
  const double gap = 0.01;
  for (int k = 0; k < parts; ++k) {
    const double x = (k % columns) * 100.0, y = (k / columns) * 100.0;
    const double w = 80.0, h = 60.0;
    // Four sides, each stopping 0.01 short of the next corner.
    out.push_back(line(x, y, x + w - gap, y));
    out.push_back(line(x + w, y + gap, x + w, y + h));
    out.push_back(line(x + w - gap, y + h, x, y + h));
    out.push_back(line(x, y + h - gap, x, y + gap));
    for (int i = 0; i < 4; ++i) out.push_back(circle(x + 15.0 + i * 17.0, y + 30.0, 5.0));
    if (k % 20 == 7) out.push_back(line(x + 85.0, y + 10.0, x + 95.0, y + 50.0));  // stray
    // Every tenth shape is drawn a second time.
    for (std::size_t i = out.size() - 8; i < out.size(); ++i) {
      if ((i + static_cast<std::size_t>(k)) % 10 == 0) twice.push_back(out[i]);
    }
  }
  out.insert(out.end(), twice.begin(), twice.end());
  return out;
}

void heal_and_classify(benchmark::State& state) {
  const std::vector<Pline> drawing = loose_drawing(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    geometry::Classification c = geometry::classify_loops(geometry::heal_geometry(drawing));
    found = c.parts.size();
    benchmark::DoNotOptimize(c);
  }
  if (found != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong number of parts");
  state.counters["polylines"] = static_cast<double>(drawing.size());
  // Seconds per 1,000 input polylines.
  state.counters["s_per_1k_plines"] = benchmark::Counter(
      static_cast<double>(drawing.size()) / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(heal_and_classify)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void classify_outline_with_many_holes(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const double pitch = 4.0;
  const double size = side * pitch + 4.0;
  geometry::HealedGeometry g;
  g.loops.push_back(Pline{{{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}, true});
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) g.loops.push_back(circle(4.0 + col * pitch, 4.0 + row * pitch, 1.0));
  }
  std::size_t holes = 0;
  for (auto _ : state) {
    geometry::Classification c = geometry::classify_loops(g);
    holes = c.parts.empty() ? 0 : c.parts[0].holes.size();
    benchmark::DoNotOptimize(c);
  }
  if (holes != g.loops.size() - 1) state.SkipWithError("holes were lost");
  state.counters["holes"] = static_cast<double>(g.loops.size() - 1);
}
BENCHMARK(classify_outline_with_many_holes)->Arg(50)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace
