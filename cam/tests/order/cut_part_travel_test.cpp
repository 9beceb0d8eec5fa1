// Rapids round the parts already cut free.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cam/order/cut_part_travel.hpp"
#include "cam/plan/offcuts.hpp"
#include "cam/plan/plan.hpp"
#include "cam/plan/stats.hpp"
#include "cam/tests/plan_fixture.hpp"
#include "cam/tests/travel_fixture.hpp"

namespace torvane::cam {
namespace {

using namespace plan_fixture;

double way_length(P from, const std::vector<P>& way, P to) {
  double len = 0.0;
  P at = from;
  for (const P& p : way) {
    len += std::hypot(p.x - at.x, p.y - at.y);
    at = p;
  }
  return len + std::hypot(to.x - at.x, to.y - at.y);
}

bool way_crosses(const CutPartMap& map, P from, const std::vector<P>& way, P to) {
  P at = from;
  for (const P& p : way) {
    if (map.crosses(at, p)) return true;
    at = p;
  }
  return map.crosses(at, to);
}

// A 40 x 20 plate cut free between the head and its goal.
TEST(CutPartMap, GoesRoundAPartCutFree) {
  CutPartMap map(0.75);
  map.add(rect_loop(0, 0, 40, 20, false));
  struct Case {
    const char* what;
    P from, to;
    bool crosses;
  };
  const Case cases[] = {
      {"straight over the middle", {-10, 10}, {50, 10}, true},
      {"past its top", {-10, 25}, {50, 25}, false},
      {"along its edge", {0, 20}, {40, 20}, false},
      {"over a corner", {-5, 12}, {5, 25}, true},
      {"from inside it", {20, 10}, {60, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(map.crosses(c.from, c.to), c.crosses);
    const std::vector<P> way = map.detour(c.from, c.to);
    if (!c.crosses) {
      EXPECT_TRUE(way.empty());
      continue;
    }
    ASSERT_FALSE(way.empty());
    EXPECT_FALSE(way_crosses(map, c.from, way, c.to));
  }
  // Round the nearer side, hugging the corners: 60 straight, about 10 up
  // and back over the top.
  const P from{-10, 10}, to{50, 10};
  const std::vector<P> way = map.detour(from, to);
  EXPECT_LT(way_length(from, way, to), 2 * std::hypot(10.0, 10.75) + 41.6);
}

// A hollow part whose way round needs its own corners: a U opening to the
// right, the head in its mouth, the goal behind its back; and a row of
// parts the way round has to weave through.
TEST(CutPartMap, HollowsAndRows) {
  CutPartMap u(0.5);
  u.add(kernel::pline_from_points(
      std::vector<P>{{0, 0}, {50, 0}, {50, 10}, {10, 10}, {10, 40}, {50, 40}, {50, 50}, {0, 50}}, true));
  const P mouth{30, 25}, behind{-20, 25};
  ASSERT_TRUE(u.crosses(mouth, behind));
  const std::vector<P> out = u.detour(mouth, behind);
  ASSERT_FALSE(out.empty());
  EXPECT_FALSE(way_crosses(u, mouth, out, behind));

  CutPartMap row(0.75);
  for (int k = 0; k < 5; ++k) row.add(rect_loop(20.0 * k, 0, 20.0 * k + 16, 100, false));
  const P left{-10, 50}, right{110, 50};
  const std::vector<P> way = row.detour(left, right);
  ASSERT_FALSE(way.empty());
  EXPECT_FALSE(way_crosses(row, left, way, right));
  // Over the row's top or its foot, not in and out of the gaps.
  EXPECT_LT(way_length(left, way, right), 2 * std::hypot(13.2, 51.0) + 98.0);
}

// The 50-copy sheet on each torch process: every rapid keeps off the parts
// cut free, the ways round are rapids only and add little travel. A router
// sheet keeps its straight rapids.
TEST(PlanSheet, NoRapidCrossesAPartCutFree) {
  for (const core::Process process : {core::Process::Plasma, core::Process::Laser, core::Process::Waterjet}) {
    SCOPED_TRACE(static_cast<int>(process));
    SheetPlanInput in = travel_fixture::fifty_copy_sheet();
    in.settings.process = process;
    const SheetPlan plan = plan_sheet(in);
    std::size_t pierces = 0;
    for (const auto& op : plan.toolpath.ops) {
      if (const auto* p = std::get_if<Pierce>(&op)) {
        ASSERT_NE(p->source.contour_id, block_contour_id);
      }
    }
    const auto routed = travel_fixture::rapids_over_cut_parts(plan.toolpath.ops, in, in.sheet.min);
    const std::vector<ToolpathOp> straight = travel_fixture::straight_rapids(plan.toolpath.ops);
    const auto before = travel_fixture::rapids_over_cut_parts(straight, in, in.sheet.min);
    EXPECT_GT(before.over_cut_parts, 5u) << "the sheet no longer tests the way round";
    EXPECT_EQ(routed.over_cut_parts, 0u);
    EXPECT_LT(routed.travel_mm, 1.15 * before.travel_mm);
    EXPECT_NEAR(plan.toolpath.stats.rapid_len_mm, routed.travel_mm, 1e-6);
    // The corners taken out, every cut is still there, once.
    for (const auto& op : straight) pierces += std::holds_alternative<Pierce>(op);
    EXPECT_EQ(pierces, plan.toolpath.stats.pierces);
  }

  SheetPlanInput mill = travel_fixture::fifty_copy_sheet();
  mill.settings.process = core::Process::Mill;
  const SheetPlan milled = plan_sheet(mill);
  EXPECT_EQ(travel_fixture::straight_rapids(milled.toolpath.ops).size(), milled.toolpath.ops.size());
}


// Six 200 mm discs 3 mm apart, cut without a lead-out: every cut ends on its
// kerf path, half a kerf off the disc it has just freed, and the way round
// starts there. On a waterjet, a laser and a plasma table without lead-out or
// overcut no rapid crosses a disc cut before it, and none is left to warn of.
TEST(PlanSheet, RapidsFromTheKerfPathGoRound) {
  struct Case {
    const char* what;
    core::Process process;
    double kerf;
    double lead_in;
  };
  const Case cases[] = {
      {"waterjet", core::Process::Waterjet, 0.9, 4},
      {"laser", core::Process::Laser, 0.15, 4},
      {"plasma without lead-out", core::Process::Plasma, 1.5, 2},
  };
  const auto disc = make_part(1, "Disc", circle_loop({0, 0}, 100, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CutSettings s = plasma(c.kerf);
    s.process = c.process;
    s.lead_in = core::Lead{core::LeadKind::Line, c.lead_in, 0};
    s.lead_out.reset();
    s.overcut_mm = 0;
    std::vector<PlacedPart> copies;
    for (int i = 0; i < 6; ++i) copies.push_back(place(i, disc, 110 + 203.0 * (i % 3), 110 + 203.0 * (i / 3)));
    SheetPlanInput in = sheet_of(s, std::move(copies));
    in.sheet = Rect{{0, 0}, {720, 430}};
    const SheetPlan plan = plan_sheet(in);
    const auto straight =
        travel_fixture::rapids_over_cut_parts(travel_fixture::straight_rapids(plan.toolpath.ops), in, in.sheet.min);
    EXPECT_GT(straight.over_cut_parts, 0u) << "the sheet no longer tests the way round";
    EXPECT_EQ(travel_fixture::rapids_over_cut_parts(plan.toolpath.ops, in, in.sheet.min).over_cut_parts, 0u);
    for (const geometry::Issue& i : plan.issues) EXPECT_EQ(i.message.find("The head crosses"), std::string::npos);
  }
}

// A goal walled in by parts cut free has no way round: the rapid stays
// straight, and the part it crosses is named once in a Warning.
TEST(PlanSheet, RapidWithNoWayRoundWarns) {
  // Four bars that close a 200 mm square, cut before a disc inside it.
  const P from{0, 0}, inner{150, 150};
  CutPartMap map(1.5, 5.0);
  const kernel::Pline bars[] = {rect_loop(40, 40, 260, 50, false), rect_loop(40, 250, 260, 260, false),
                                rect_loop(40, 50, 50, 250, false), rect_loop(250, 50, 260, 250, false)};
  for (std::size_t k = 0; k < 4; ++k) map.add(bars[k], k);
  EXPECT_TRUE(map.detour(from, inner).empty());
  ASSERT_TRUE(map.first_crossed(from, inner));
  EXPECT_EQ(*map.first_crossed(from, inner), 0u);

  std::vector<ToolpathOp> ops{Rapid{{100, 20}}, Rapid{inner}, Rapid{{300, 300}}};
  const std::vector<FreedAt> freed{{1, 0}, {1, 1}, {1, 2}, {1, 3}};
  const std::vector<const kernel::Pline*> outlines{&bars[0], &bars[1], &bars[2], &bars[3]};
  const std::vector<LeftCrossing> left = route_rapids_around_cut_parts(ops, from, freed, outlines, {1.5, 5.0});
  ASSERT_EQ(left.size(), 2u);  // in and out again
  EXPECT_EQ(left[0].copy, 0u);
  EXPECT_EQ(left[0].to, inner);
  EXPECT_EQ(ops.size(), 3u);

  // On the sheet: two L-shaped walls that close a square round a disc. Both
  // walls are cut from their outer sides, which keeps the disc for last.
  const auto low = make_part(1, "Low wall",
                             kernel::pline_from_points(
                                 std::vector<P>{{0, 0}, {200, 0}, {200, 10}, {10, 10}, {10, 200}, {0, 200}}, true));
  const auto high = make_part(
      2, "High wall",
      kernel::pline_from_points(std::vector<P>{{190, 10}, {200, 10}, {200, 200}, {10, 200}, {10, 190}, {190, 190}},
                                true));
  const auto disc = make_part(3, "Disc", circle_loop({0, 0}, 5, false));
  CutSettings s = plasma();
  s.lead_out.reset();
  s.overcut_mm = 0;
  SheetPlanInput in = sheet_of(s, {place(1, low, 120, 120), place(2, high, 125, 125), place(3, disc, 195, 195)});
  in.start_points = {core::StartPoint{low->id, 0, {-100, -95}}, core::StartPoint{high->id, 0, {-90, 95}}};
  const SheetPlan plan = plan_sheet(in);
  std::vector<std::string> crossing;
  for (const geometry::Issue& i : plan.issues) {
    if (i.message.find("The head crosses") == std::string::npos) continue;
    EXPECT_EQ(i.severity, geometry::Severity::Warning);
    crossing.push_back(i.message);
  }
  ASSERT_FALSE(crossing.empty());
  EXPECT_EQ(crossing.front().rfind("The head crosses High wall after it is cut", 0), 0u) << crossing.front();
}

// The trim cuts come after every part is cut free: a tall plate stands
// between the offcut left of it and the one right of it, so the rapid from
// one trim cut to the next goes round it on a torch table. Only the rapids
// change; a router keeps them straight.
TEST(AppendOffcutCuts, RapidsGoRoundTheCutParts) {
  const auto plate = make_part(1, "Plate", rect_loop(0, 0, 40, 90, false), {});
  const std::vector<OffcutPiece> pieces{{"Left", {{0, 0}, {100, 100}}}, {"Right", {{200, 40}, {300, 60}}}};
  for (const core::Process process : {core::Process::Plasma, core::Process::Mill}) {
    SCOPED_TRACE(static_cast<int>(process));
    SheetPlanInput in = sheet_of(plasma(), {place(0, plate, 150, 50)});
    in.settings.process = process;
    in.settings.corner_slowdown = core::CornerSlowdown{45, 0.5, 3};
    in.sheet = Rect{{0, 0}, {300, 100}};
    const SheetPlan planned = plan_sheet(in);
    const auto placed = placed_contours_of_sheet(in.copies);
    const std::vector<kernel::Pline> cut_parts{placed[0].front().pline};
    SheetPlan routed = planned, straight = planned;
    append_offcut_cuts(routed, pieces, in.sheet, in.settings, cut_parts);
    append_offcut_cuts(straight, pieces, in.sheet, in.settings, {});
    const auto before = travel_fixture::rapids_over_cut_parts(straight.toolpath.ops, in, in.sheet.min);
    ASSERT_GT(before.over_cut_parts, 0u) << "the sheet no longer tests the way round";
    if (process == core::Process::Mill) {
      EXPECT_EQ(routed.toolpath.ops, straight.toolpath.ops);
      continue;
    }
    const auto after = travel_fixture::rapids_over_cut_parts(routed.toolpath.ops, in, in.sheet.min);
    EXPECT_EQ(after.over_cut_parts, 0u);
    EXPECT_GT(after.rapids, before.rapids);
    EXPECT_EQ(travel_fixture::straight_rapids(routed.toolpath.ops), straight.toolpath.ops);
    EXPECT_NEAR(routed.toolpath.stats.rapid_len_mm, after.travel_mm, 1e-6);
    EXPECT_EQ(routed.op_seconds, step_seconds(routed.toolpath.ops, pierce_seconds(in.settings),
                                              in.settings.rapid_mm_min, in.sheet.min));
  }
}

}  // namespace
}  // namespace torvane::cam
