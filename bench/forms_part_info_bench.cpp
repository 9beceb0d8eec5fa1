// The part answers the page draws from: 500 parts holding 20,000 arcs in all
// (a rounded outline of 4 arcs and 18 round holes of 2 half arcs each),
// flattened into their point lists around the box centre and written as
// compact JSON; ms per batch and MB/s of answer text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/flat_points.hpp"
#include "app/forms/part_forms.hpp"

namespace {

using namespace torvane;

// Each corner is a pair of vertices r away from it, the first carrying the bulge of the arc to the
// second. The last vertex, (0, r), has its arc run back to (r, 0), which works because the
// polyline is closed.
kernel::Pline rounded_outline(double w, double h, double r) {
  // A bulge is the tangent of a quarter of the arc's sweep, so a 90° corner needs tan(22.5°),
  // about 0.414.
  const double b = std::tan(std::numbers::pi / 8);
  return kernel::Pline{{{r, 0, 0}, {w - r, 0, b}, {w, r, 0}, {w, h - r, b},
                        {w - r, h, 0}, {r, h, b}, {0, h - r, 0}, {0, r, b}},
                       true};
}

std::vector<geometry::Part> parts() {
  std::vector<geometry::Part> out(500);
  for (std::size_t i = 0; i < out.size(); ++i) {
    geometry::Part& p = out[i];
    const double w = 200 + i % 50, h = 120 + i % 30;
    p.outer = {0, rounded_outline(w, h, 6 + i % 5), geometry::ContourRole::Outer};
    p.bbox = {{0, 0}, {w, h}};
    for (std::uint32_t k = 0; k < 18; ++k) {
      // Six columns by three rows, with k / 6 as integer division: k = 17 lands at (170, 90). The
      // radius peaks at 3 + 7.5 + 0.6 = 11.1, so holes 30 apart stay separate and inside the
      // smallest plate, 200 x 120.
      const double cx = 20 + (k % 6) * 30, cy = 20 + (k / 6) * 35, r = 3 + (k % 4) * 2.5 + (i % 7) * 0.1;
      // Two vertices with bulge -1 make two clockwise half circles. Ids start at 1 because the
      // outline has 0.
      p.holes.push_back({k + 1, kernel::Pline{{{cx - r, cy, -1}, {cx + r, cy, -1}}, true}, geometry::ContourRole::Hole});
    }
  }
  return out;
}

void BM_PartInfoFlattenedAndWritten(benchmark::State& state) {
  const std::vector<geometry::Part> batch = parts();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<app::forms::PartInfo> infos;
    infos.reserve(batch.size());
    for (const geometry::Part& p : batch) {
      // Outline and holes are flattened around this same centre, which keeps them aligned with
      // each other.
      const kernel::P c{(p.bbox.min.x + p.bbox.max.x) / 2, (p.bbox.min.y + p.bbox.max.y) / 2};
      app::forms::PartInfo& info = infos.emplace_back();
      info.w_mm = p.bbox.max.x - p.bbox.min.x;
      info.h_mm = p.bbox.max.y - p.bbox.min.y;
      info.outline = app::forms::flat_points_around(c, p.outer.pline);
      info.hole_count = p.holes.size();
      for (const geometry::Contour& h : p.holes) {
        // The three hole lists run in parallel: one index means the same hole in each, so they
        // must grow together.
        info.holes.push_back(app::forms::flat_points_around(c, h.pline));
        info.hole_ids.push_back(h.id);
        info.hole_diameters.push_back(app::forms::circle_diameter(h.pline));
      }
    }
    const std::string text = app::forms::write_answer(infos);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PartInfoFlattenedAndWritten)->Unit(benchmark::kMillisecond);

}  // namespace
