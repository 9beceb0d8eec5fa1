// The tilted-cut check of a sheet of 30 beveled parts (V, YTop and K plates
// with rounded corners, each planned by the bevel-head planner among the
// others): milliseconds per sheet and the points measured against a level's
// shapes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_check.hpp"
#include "cam/bevel/bevel_paths.hpp"
#include "cam/mill/depth_slices.hpp"
#include "cam/plan/placed.hpp"

namespace {

using namespace torvane;
using B = geometry::Bevel;

// Runs counter-clockwise from the bottom edge. The third value of a vertex is the bulge of the
// segment that starts there, the tangent of a quarter of the arc's angle: a 90 degree corner needs
// tan(22.5 degrees), about 0.414. `r` must stay below half of each side, or the straight edges
// vanish or turn back.
kernel::Pline rounded_plate(double w, double h, double r) {
  const double k = std::tan(std::numbers::pi / 8);
  return kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{r, 0, 0}, {w - r, 0, k}, {w, r, 0}, {w, h - r, k},
                                                                      {w - r, h, 0}, {r, h, k}, {0, h - r, 0}, {0, r, k}},
                                     true);
}

// What the timed loop reads, built once beforehand. `failed` counts the copies that got no paths,
// whose cuts are then absent from `ops`.
struct BeveledSheet {
  cam::BevelSetup setup;
  cam::CutSettings settings;
  cam::DepthSlices slices;
  std::vector<cam::ToolpathOp> ops;
  std::size_t failed = 0;
};

BeveledSheet make_sheet() {
  BeveledSheet s;
  s.setup.thickness_mm = 10;
  s.setup.pivot_height_mm = 5;
  s.setup.max_tilt_deg = 45;
  s.setup.tilt_speed_deg_s = 20;
  s.setup.loop_extra_mm = 3;
  s.settings.cut_width_mm = 1.5;
  s.settings.feed_mm_min = 2000;
  s.settings.cut_direction = core::CutDirection::Conventional;
  s.settings.process = core::Process::Plasma;
  s.settings.lead_in = {core::LeadKind::Line, 5, 0};
  const std::vector<B> bevels{B{B::V{30}}, B{B::YTop{30, 2}}, B{B::K{25, 25, 2, std::nullopt, std::nullopt}}};
  std::vector<std::shared_ptr<geometry::Part>> parts;
  for (std::size_t i = 0; i < bevels.size(); ++i) {
    auto p = std::make_shared<geometry::Part>();
    // Part ids differ in byte 15 and copy ids in byte 14, so a part and a copy never share an id.
    p->id.bytes[15] = static_cast<std::uint8_t>(i + 1);
    p->outer = {0, rounded_plate(90, 60, 8), geometry::ContourRole::Outer};
    p->bbox = *kernel::pline_extents(p->outer.pline);
    p->bevels = {{0, std::nullopt, bevels[i]}};
    parts.push_back(std::move(p));
  }
  std::vector<cam::PlacedPart> copies;
  // Plates of 90 x 60 at a pitch of 150 x 120 leave 60 mm between neighbours in both directions.
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 6; ++col) {
      cam::PlacedPart c;
      c.instance_id.bytes[14] = static_cast<std::uint8_t>(row * 6 + col + 1);
      // Six columns are a multiple of the three bevel kinds, so each column holds a single kind:
      // column 4 is YTop in every row, and each kind occurs ten times.
      c.part = parts[static_cast<std::size_t>(row * 6 + col) % parts.size()];
      c.placement = {100.0 + col * 150.0, 100.0 + row * 120.0, 0, false, 0};
      copies.push_back(std::move(c));
    }
  }
  const kernel::Rect sheet{{0, 0}, {1000, 700}};
  s.slices = cam::sheet_depth_slices(copies, s.setup.thickness_mm);
  const auto placed = cam::placed_contours_of_sheet(copies);
  // Plans each copy against the outlines of the other 29. Its own is left out, being the contour
  // to cut and not a neighbour. The plates have no holes, so front() is the whole outline.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    std::vector<kernel::Pline> others;
    for (std::size_t j = 0; j < copies.size(); ++j) {
      if (j != i) others.push_back(placed[j].front().pline);
    }
    cam::BevelLoop loop;
    loop.contour = placed[i].front().pline;
    loop.segment_bevels = cam::segment_bevels_of_contour(*copies[i].part, false, placed[i].front());
    loop.lead_in = s.settings.lead_in;
    loop.feed_mm_min = s.settings.feed_mm_min;
    loop.instance_id = copies[i].instance_id;
    const auto planned = cam::plan_bevel_paths(loop, s.setup, s.settings, sheet, cam::NeighbourOutlines(others));
    // Counts the failure and goes on; the benchmark then refuses the sheet as a whole.
    if (!planned) {
      ++s.failed;
      continue;
    }
    s.ops.insert(s.ops.end(), planned->ops.begin(), planned->ops.end());
  }
  return s;
}

void BM_CheckTiltedCuts(benchmark::State& state) {
  // Built outside the loop, so the planning is not part of the measured time.
  const BeveledSheet sheet = make_sheet();
  // A sheet with missing cuts would give the check less work and a time that can't be compared.
  if (sheet.failed) {
    state.SkipWithError("a part of the fixture could not be planned");
    return;
  }
  std::size_t tests = 0;
  std::size_t spots = 0;
  for (auto _ : state) {
    // Starts again each round, so the counter shows the tests of one check, however many rounds
    // are run.
    tests = 0;
    const auto found = cam::check_tilted_cuts(sheet.ops, {{0, 0}, 0, false}, sheet.slices,
                                              {sheet.setup, sheet.settings.cut_width_mm, sheet.settings.feed_mm_min},
                                              &tests);
    spots = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["point_tests"] = static_cast<double>(tests);
  state.counters["levels"] = static_cast<double>(sheet.slices.levels.size());
  state.counters["spots"] = static_cast<double>(spots);
  state.counters["ops"] = static_cast<double>(sheet.ops.size());
}
BENCHMARK(BM_CheckTiltedCuts)->Unit(benchmark::kMillisecond);

}  // namespace
