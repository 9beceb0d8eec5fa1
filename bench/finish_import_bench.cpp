// Speed of the import's finishing step on synthetic drawings of 50, 200 and
// 1,000 parts in a grid, each part with 10 round holes, 5 mark lines and 5
// pockets. Every mark and feature is tested against every part, so the share
// spent finding the part a shape lies in grows with the drawing; the counter
// find_share reports it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "io/finish_import.hpp"
#include "io/pline_make.hpp"

namespace {

using namespace torvane;
using kernel::P;
using kernel::Pline;

Pline rect(double x0, double y0, double x1, double y1) {
  const std::vector<P> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return kernel::pline_from_points(pts, true);
}

io::ImportedDrawing grid_drawing(int parts) {
  io::ImportedDrawing d;
  d.sha256 = std::string(64, '0');
  io::FeatureLayer pockets;
  pockets.layer = "POCKET_3";
  pockets.kind = geometry::FeatureKind::Pocket;
  pockets.depth_mm = 3.0;
  const int columns = 40;
  for (int k = 0; k < parts; ++k) {
    const double x = (k % columns) * 120.0, y = (k / columns) * 100.0;
    d.contours.push_back(rect(x, y, x + 100.0, y + 80.0));
    for (int i = 0; i < 10; ++i) d.contours.push_back(io::circle_pline({x + 8.0 + 9.5 * i, y + 10.0}, 3.0));
    for (int i = 0; i < 5; ++i) {
      const double x0 = x + 5.0 + 19.0 * i;
      d.marks.push_back(io::line_pline({x0, y + 30.0}, {x0 + 10.0, y + 35.0}));
      pockets.contours.push_back(rect(x0, y + 50.0, x0 + 10.0, y + 60.0));
    }
  }
  d.features.push_back(std::move(pockets));
  return d;
}

base::Uuid counting_id() {
  static unsigned __int128 n = 0;
  return base::uuid_from_value(++n);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The find calls of one drawing alone: its marks and pocket outlines against
// its finished parts.
double find_seconds(const io::ImportedDrawing& drawing) {
  const io::ImportResult done = io::finish_import(drawing, "grid.dxf", counting_id);
  std::vector<const Pline*> shapes;
  for (const Pline& pl : drawing.marks) shapes.push_back(&pl);
  for (const Pline& pl : drawing.features[0].contours) shapes.push_back(&pl);
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    const io::PartFinder finder(done.parts);
    std::size_t found = 0;
    for (const Pline* pl : shapes) found += finder.find(*pl).has_value();
    benchmark::DoNotOptimize(found);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void finish_import_grid(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const io::ImportedDrawing drawing = grid_drawing(parts);
  double total = 0.0;
  std::size_t made = 0, attached = 0;
  for (auto _ : state) {
    state.PauseTiming();
    io::ImportedDrawing copy = drawing;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    io::ImportResult r = io::finish_import(std::move(copy), "grid.dxf", counting_id);
    total += seconds_since(start);
    made = r.parts.size();
    attached = 0;
    for (const auto& part : r.parts) attached += part.marks.size() + part.features.size();
    benchmark::DoNotOptimize(r);
  }
  if (made != static_cast<std::size_t>(parts) || attached != static_cast<std::size_t>(parts) * 10) {
    state.SkipWithError("wrong parts or attachments");
    return;
  }
  const double per_drawing = total / static_cast<double>(state.iterations());
  state.counters["ms_per_drawing"] = per_drawing * 1e3;
  state.counters["find_share"] = find_seconds(drawing) / per_drawing;
}

BENCHMARK(finish_import_grid)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
