// Cost of the layout checks on a full sheet: check_overlaps on 200 and 1,000
// copies of five parts (gears, plates with holes, L shapes) laid in rows a
// little more than the spacing apart, with a cold shape cache (every copy's
// outline prepared) and a warm one; and check_moving_parts with 1 and 20
// copies moved to new places on the 1,000-copy layout.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "geometry/part.hpp"
#include "nest/place/collide.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using geometry::Instance;
using geometry::Part;
using geometry::Placement;
using kernel::P;

kernel::Pline ring(std::vector<P> pts) { return kernel::pline_from_points(pts, true); }

std::vector<P> gear(double r, int teeth) {
  std::vector<P> pts;
  for (int t = 0; t < teeth; ++t)
    for (int k = 0; k < 4; ++k) {
      const double a = 2 * std::numbers::pi * (t + k / 4.0) / teeth;
      const double rad = k < 2 ? r : r * 0.85;
      pts.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
  return pts;
}

std::vector<P> rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::vector<P> circle(double cx, double cy, double r, int n) {
  std::vector<P> pts;
  for (int k = n - 1; k >= 0; --k) {  // clockwise: a hole
    const double a = 2 * std::numbers::pi * k / n;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

struct Sheet {
  std::deque<Part> parts;
  PartMap map;
  std::vector<Instance> copies;
  LayoutCheckContext ctx;
};

Part make_part(unsigned id, std::vector<P> outer, std::vector<std::vector<P>> holes = {}) {
  std::vector<geometry::Contour> hs;
  std::uint32_t cid = 1;
  for (auto& h : holes) hs.push_back({cid++, ring(h), geometry::ContourRole::Hole});
  return geometry::new_part_with_issues(base::uuid_from_value(id), "p", {},
                                        {0, ring(std::move(outer)), geometry::ContourRole::Outer}, std::move(hs), {});
}

// Copies in rows, every cell 60 mm (the largest part is 50 mm across) with
// a spacing of 5 mm; the sheet wide enough for them all.
Sheet layout(int copies) {
  Sheet s;
  s.parts.push_back(make_part(1, gear(25, 24)));
  s.parts.push_back(make_part(2, rect(-25, -15, 25, 15), {circle(-12, 0, 6, 32), circle(12, 0, 6, 32)}));
  s.parts.push_back(make_part(3, {{-25, -25}, {25, -25}, {25, -10}, {-10, -10}, {-10, 25}, {-25, 25}}));
  s.parts.push_back(make_part(4, gear(20, 40)));
  s.parts.push_back(make_part(5, rect(-20, -20, 20, 20), {rect(-8, -8, 8, 8)}));
  for (const Part& p : s.parts) s.map[p.id] = &p;
  const int per_row = static_cast<int>(std::ceil(std::sqrt(copies * 2.0)));
  for (int i = 0; i < copies; ++i) {
    const Part& part = s.parts[static_cast<std::size_t>(i) % s.parts.size()];
    const double x = 30 + 60.0 * (i % per_row), y = 30 + 60.0 * (i / per_row);
    s.copies.push_back({base::uuid_from_value(1000u + static_cast<unsigned>(i)), part.id,
                        Placement{x, y, 15.0 * (i % 4), false, 0}, false, false});
  }
  const double w = 60.0 * per_row, l = 60.0 * (copies / per_row + 1);
  s.ctx.sheet_box = {{0, 0}, {w, l}};
  s.ctx.usable_box = {{1, 1}, {w - 1, l - 1}};
  s.ctx.spacing = 5.0;
  s.ctx.recut_clearance = 3.0;
  s.ctx.kerf = 1.5;
  return s;
}

// Args: copies, warm (1) or cold (0) cache.
void BM_CheckOverlaps(benchmark::State& state) {
  const Sheet s = layout(static_cast<int>(state.range(0)));
  const bool warm = state.range(1) == 1;
  OverlapShapeCache cache;
  if (warm) check_overlaps(cache, s.map, s.copies, s.ctx);
  std::size_t findings = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      cache = OverlapShapeCache{};
      state.ResumeTiming();
    }
    const auto found = check_overlaps(cache, s.map, s.copies, s.ctx);
    findings = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.SetLabel(warm ? "warm" : "cold");
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckOverlaps)->Args({200, 0})->Args({200, 1})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

// Args: moving copies, on the 1,000-copy layout with a warm cache; each
// moving copy shifted by a third of a cell so it meets its neighbours.
void BM_CheckMovingParts(benchmark::State& state) {
  const Sheet s = layout(1000);
  OverlapShapeCache cache;
  check_overlaps(cache, s.map, s.copies, s.ctx);
  std::vector<Instance> moving;
  for (int k = 0; k < state.range(0); ++k) {
    Instance m = s.copies[static_cast<std::size_t>(k) * 37 % s.copies.size()];
    m.placed->x_mm += 20;
    m.placed->y_mm += 7;
    moving.push_back(m);
  }
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto found = check_moving_parts(cache, s.map, s.copies, moving, s.ctx, true);
    findings = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckMovingParts)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
