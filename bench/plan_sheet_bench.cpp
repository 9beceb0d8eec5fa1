// Speed of the sheet planner on a 3000 x 1500 plasma sheet with 100, 400 and
// 1000 copies of three parts in a grid: a plate with four holes, a bracket
// with arcs and a slot, and a 2000-vertex spline-like outline. Reports the
// time per sheet and per contour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "cam/plan/plan.hpp"

namespace {

using namespace torvane;
using kernel::P;
using kernel::Pline;

// The corners are listed counter-clockwise, and cw reverses them for use as a hole.
Pline bench_rect(double x0, double y0, double x1, double y1, bool cw) {
  Pline pl{{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, true};
  if (cw) kernel::pline_invert(pl);
  return pl;
}

// Two bulges of 1 are two half circles, drawn counter-clockwise and then inverted, so the result
// runs clockwise like the other holes here.
Pline bench_circle(P c, double r) {
  Pline pl{{{c.x + r, c.y, 1}, {c.x - r, c.y, 1}}, true};
  kernel::pline_invert(pl);
  return pl;
}

std::shared_ptr<const geometry::Part> bench_part(int n, Pline outer, std::vector<Pline> holes) {
  auto p = std::make_shared<geometry::Part>();
  // The first id byte tells the parts apart; n has to stay below 255, because the cast would wrap
  // 256 to 0.
  p->id.bytes[0] = static_cast<std::uint8_t>(n + 1);
  p->name = "Part " + std::to_string(n);
  p->outer = geometry::Contour{0, std::move(outer), geometry::ContourRole::Outer};
  // The outer contour has id 0, so hole ids start at 1 to stay unique within the part.
  std::uint32_t id = 1;
  for (Pline& h : holes) p->holes.push_back(geometry::Contour{id++, std::move(h), geometry::ContourRole::Hole});
  p->bbox = kernel::pline_extents(p->outer.pline).value_or(kernel::Rect{});
  return p;
}

std::vector<std::shared_ptr<const geometry::Part>> bench_parts() {
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  parts.push_back(bench_part(0, bench_rect(0, 0, 50, 40, false),
                             {bench_circle({10, 10}, 3), bench_circle({40, 10}, 3), bench_circle({10, 30}, 3),
                              bench_circle({40, 30}, 3)}));
  const double k = std::tan(std::numbers::pi / 8);
  // The positive bulge rounds the outer corner at (50, 0) with radius 8. The negative one turns
  // the other way and makes the inner corner of the L a fillet of radius 5.
  Pline bracket = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{0, 0, 0}, {42, 0, k}, {50, 8, 0}, {50, 15, 0}, {20, 15, -k},
                                       {15, 20, 0}, {15, 50, 0}, {0, 50, 0}},
      true);
  // The slot is 4 wide with half-round ends of radius 2, and lies 5.5 from both long edges of the
  // 15 wide upright leg.
  Pline slot{{{9.5, 10, 0}, {9.5, 40, 1}, {5.5, 40, 0}, {5.5, 10, 1}}, true};
  kernel::pline_invert(slot);
  parts.push_back(bench_part(1, bracket, {slot}));
  Pline wavy;
  wavy.closed = true;
  for (int i = 0; i < 2000; ++i) {
    const double t = 2 * std::numbers::pi * i / 2000;
    // The radius stays between 19.7 and 24.3. The 61 fine ripples get about 33 vertices each, so
    // straight segments alone still follow the curve closely.
    const double r = 22 + 2 * std::sin(7 * t) + 0.3 * std::cos(61 * t);
    wavy.vertices.push_back({r * std::cos(t), r * std::sin(t), 0});
  }
  parts.push_back(bench_part(2, wavy, {}));
  return parts;
}

cam::SheetPlanInput bench_sheet(int copies) {
  // The copies share these three parts through their pointers, which keep the parts alive after
  // this vector is gone.
  const auto parts = bench_parts();
  cam::SheetPlanInput in;
  cam::CutSettings& s = in.settings;
  s.cut_width_mm = 1.5;
  s.feed_mm_min = 2500;
  s.lead_in = core::Lead{core::LeadKind::Arc, 0, 3};
  s.lead_out = core::Lead{core::LeadKind::Line, 1.5, 0};
  s.overcut_mm = 1;
  s.pierce_delay_s = 0.6;
  s.ihs_overhead_s = 1.2;
  s.rapid_mm_min = 15000;
  s.corner_slowdown = core::CornerSlowdown{60, 0.5, 2};
  in.sheet = kernel::Rect{{0, 0}, {3000, 1500}};
  const int cols = 45;
  for (int i = 0; i < copies; ++i) {
    cam::PlacedPart c;
    // The index is split over two bytes, since one would repeat after 256 copies: copy 300 gets 44
    // here and 1 in byte 14.
    c.instance_id.bytes[15] = static_cast<std::uint8_t>(i);
    c.instance_id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
    c.part = parts[static_cast<std::size_t>(i % 3)];
    // Copy 103 falls in column 13 of row 2, at x 885 and y 170, with a turn of 270. Since i % 3
    // picks the part and i % 4 the turn, twelve copies in a row show each part at each turn.
    c.placement = geometry::Placement{40 + 65.0 * (i % cols), 40 + 65.0 * (i / cols), 90.0 * (i % 4), false, 0};
    in.copies.push_back(std::move(c));
  }
  return in;
}

void BM_plan_sheet(benchmark::State& state) {
  const cam::SheetPlanInput in = bench_sheet(static_cast<int>(state.range(0)));
  std::size_t contours = 0;
  // Each run of three copies adds 5 + 2 + 1 contours, so 100 copies make 33 * 8 + 5 = 269.
  for (const auto& c : in.copies) contours += 1 + c.part->holes.size();
  std::size_t ops = 0, issues = 0;
  for (auto _ : state) {
    cam::SheetPlan plan = cam::plan_sheet(in);
    benchmark::DoNotOptimize(plan.toolpath.ops.data());
    ops = plan.toolpath.ops.size();
    issues = plan.issues.size();
  }
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["issues"] = static_cast<double>(issues);
  // The flags multiply the contour count by the iterations, divide by the elapsed time and invert
  // the result, which gives seconds per contour.
  state.counters["s_per_contour"] =
      benchmark::Counter(static_cast<double>(contours),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_plan_sheet)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
