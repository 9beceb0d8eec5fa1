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

// Least distance from the leg a-b to the outline, sampled every 0.05 mm.
double leg_distance(P a, P b, const kernel::Pline& outline) {
  const int n = std::max(2, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.05));
  double least = 1e9;
  for (int s = 0; s <= n; ++s) {
    const P q = a + (static_cast<double>(s) / n) * (b - a);
    const auto near = kernel::pline_closest_point(outline, q);
    least = std::min(least, kernel::pline_winding_number(outline, q) != 0 ? 0.0 : near->distance);
  }
  return least;
}

// A plate cut free with a bar cut free just above it, less than two
// clearances off: the way over the plate would run along the bar, so the
// way goes under. Every leg keeps the clearance off the bar, and off the
// plate but where it leaves or reaches an end of the move.
TEST(CutPartMap, LegsKeepTheClearance) {
  const kernel::Pline plate = rect_loop(0, 0, 40, 20, false), bar = rect_loop(-20, 21.2, 60, 40, false);
  CutPartMap map(0.75);
  map.add(plate, 0);
  map.add(bar, 1);
  const P from{-10, 10}, to{50, 10};
  const std::vector<P> way = map.detour(from, to);
  ASSERT_FALSE(way.empty());
  std::vector<P> legs{from};
  legs.insert(legs.end(), way.begin(), way.end());
  legs.push_back(to);
  for (std::size_t l = 0; l + 1 < legs.size(); ++l) {
    SCOPED_TRACE(l);
    EXPECT_GE(leg_distance(legs[l], legs[l + 1], bar), 0.75 - 1e-3);
    EXPECT_GE(leg_distance(legs[l], legs[l + 1], plate), 0.75 - 1e-3);
    EXPECT_LT(legs[l + 1].y, 10.0 + 1e-9) << "over the plate, along the bar";
  }
}

// A 40 mm square with three teeth 3 wide and 6 deep on each side, 12 apart
// and alike seen from either end of the side, its corner at (x, y),
// counter-clockwise.
kernel::Pline toothed_square(double x, double y) {
  constexpr double side = 40, depth = 6, width = 3;
  constexpr double starts[] = {6.5, 18.5, 30.5};
  std::vector<P> pts;
  // Each side walked from its first corner, teeth pointing out along `out`.
  const P corners[] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  for (int k = 0; k < 4; ++k) {
    const P a = corners[k], b = corners[(k + 1) % 4];
    const P along = (1.0 / side) * (b - a), out{along.y, -along.x};
    pts.push_back(a);
    for (const double t : starts) {
      pts.push_back(a + t * along);
      pts.push_back(a + t * along + depth * out);
      pts.push_back(a + (t + width) * along + depth * out);
      pts.push_back(a + (t + width) * along);
    }
  }
  for (P& q : pts) q = q + P{x, y};
  return kernel::pline_from_points(pts, true);
}

// Toothed squares cut free, 3 mm apart with their teeth meshed, so that
// their bounding polygons overlap and the only ways between them at a 0.9 mm
// clearance zigzag through the teeth: a move from beside the middle one's
// left side, where its cut ended, to its right side keeps the clearance off
// every part on every leg, but for the first leg off the part it leaves.
TEST(CutPartMap, LegsKeepTheClearanceThroughMeshedTeeth) {
  constexpr double clearance = 0.9, pitch = 49;
  std::vector<kernel::Pline> parts;
  CutPartMap map(clearance, 5.0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      parts.push_back(toothed_square(pitch * i + 6 * (j % 2), pitch * j + 6 * (i % 2)));
      map.add(parts.back(), parts.size() - 1);
    }
  const std::size_t middle = 5;  // the square at (1, 1), its corner at (55, 55)
  struct Case {
    const char* what;
    P from, to;
  };
  const Case cases[] = {
      {"across it", {55 - 0.45, 69}, {95 + 1.5, 69}},
      {"round a corner", {55 - 0.45, 69}, {69, 95 + 1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(map.crosses(c.from, c.to));
    const std::vector<P> way = map.detour(c.from, c.to);
    ASSERT_FALSE(way.empty());
    std::vector<P> legs{c.from};
    legs.insert(legs.end(), way.begin(), way.end());
    legs.push_back(c.to);
    for (std::size_t l = 0; l + 1 < legs.size(); ++l)
      for (std::size_t k = 0; k < parts.size(); ++k) {
        const double least = l == 0 && k == middle ? 1e-9 : clearance - 1e-3;
        EXPECT_GE(leg_distance(legs[l], legs[l + 1], parts[k]), least) << "leg " << l << ", part " << k;
      }
  }
}

// A long rapid over a field of 900 parts cut free, 2 mm apart: more parts
// come into the way than one search takes in, so the way is found in
// stretches; every leg of it keeps the clearance.
TEST(CutPartMap, LongRapidOverAFieldGoesRoundInStretches) {
  CutPartMap map(0.75);
  std::vector<kernel::Pline> field;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) field.push_back(rect_loop(12.0 * i, 12.0 * j, 12.0 * i + 10, 12.0 * j + 10, false));
  for (std::size_t k = 0; k < field.size(); ++k) map.add(field[k], k);
  const P from{-1, -1}, to{12.0 * 29 + 11, 12.0 * 29 + 11};
  ASSERT_TRUE(map.crosses(from, to));
  const std::vector<P> way = map.detour(from, to);
  ASSERT_FALSE(way.empty());
  EXPECT_FALSE(way_crosses(map, from, way, to));
  std::vector<P> legs{from};
  legs.insert(legs.end(), way.begin(), way.end());
  legs.push_back(to);
  for (std::size_t l = 0; l + 1 < legs.size(); ++l)
    for (const kernel::Pline& part : field) {
      const double box_gap = std::max({part.vertices[0].x - std::max(legs[l].x, legs[l + 1].x),
                                       std::min(legs[l].x, legs[l + 1].x) - part.vertices[2].x,
                                       part.vertices[0].y - std::max(legs[l].y, legs[l + 1].y),
                                       std::min(legs[l].y, legs[l + 1].y) - part.vertices[2].y});
      if (box_gap > 1.0) continue;
      ASSERT_GE(leg_distance(legs[l], legs[l + 1], part), 0.75 - 1e-3) << "leg " << l;
    }
  // Along the gaps, no longer than a staircase over the field.
  EXPECT_LT(way_length(from, way, to), 1.45 * std::hypot(to.x - from.x, to.y - from.y));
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
    // No leg of a way round within a kerf of a part cut before it.
    const auto kept = travel_fixture::rapids_keeping_off(plan.toolpath.ops, in, in.sheet.min, in.settings.cut_width_mm);
    EXPECT_GT(kept.legs, 20u);
    EXPECT_EQ(kept.near_legs, 0u);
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


// 200 copies of the mixed parts on one sheet, on a plasma table and on a
// waterjet without a lead-out: the order leaves no copy for a long flight
// back over the copies cut (none over them longer than a tenth of the
// sheet's diagonal, straight or not), and the ways round keep a kerf off
// them.
TEST(PlanSheet, NoLongFlightOverAFullSheet) {
  for (const bool waterjet : {false, true}) {
    SCOPED_TRACE(waterjet ? "waterjet" : "plasma");
    SheetPlanInput in = travel_fixture::fifty_copy_sheet(200, 16);
    if (waterjet) {
      in.settings = plasma(0.9);
      in.settings.process = core::Process::Waterjet;
      in.settings.lead_out.reset();
      in.settings.overcut_mm = 0;
    }
    const SheetPlan plan = plan_sheet(in);
    const double diagonal = std::hypot(in.sheet.max.x - in.sheet.min.x, in.sheet.max.y - in.sheet.min.y);
    const auto straight =
        travel_fixture::rapids_over_cut_parts(travel_fixture::straight_rapids(plan.toolpath.ops), in, in.sheet.min);
    EXPECT_LT(straight.longest_over_mm, 0.1 * diagonal);
    EXPECT_EQ(travel_fixture::rapids_over_cut_parts(plan.toolpath.ops, in, in.sheet.min).over_cut_parts, 0u);
    const auto kept = travel_fixture::rapids_keeping_off(plan.toolpath.ops, in, in.sheet.min, in.settings.cut_width_mm);
    EXPECT_EQ(kept.near_legs, 0u);
    EXPECT_EQ(kept.over_slugs, 0u);
  }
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

// Slugs of holes 50 mm and wider stand on the slats once cut free: a ring
// whose hole leaves a thin band, a plate with a hole holding a disc, a plate
// whose window holds a part, a plate with two windows side by side. On a
// plasma table with lead-outs and on a waterjet without, no rapid passes
// over a slug cut before it, no leg of a way round comes within a kerf of
// what is cut free, and the move out of the ring's hole crosses its band,
// not its slug.
TEST(PlanSheet, RapidsKeepOffTheSlugs) {
  const auto ring = make_part(1, "Ring", circle_loop({0, 0}, 50, false), {circle_loop({0, 0}, 46, true)});
  const auto plate = make_part(2, "Plate", rect_loop(0, 0, 200, 120, false), {circle_loop({100, 60}, 40, true)});
  const auto disc = make_part(3, "Disc", circle_loop({0, 0}, 25, false));
  const auto frame = make_part(4, "Frame", rect_loop(0, 0, 482, 482, false), {rect_loop(94.5, 94.5, 387.5, 387.5, true)});
  const auto inset = make_part(5, "Inset", rect_loop(0, 0, 242, 242, false));
  const auto twin = make_part(6, "Twin", rect_loop(0, 0, 300, 140, false),
                              {rect_loop(20, 20, 120, 120, true), rect_loop(180, 20, 280, 120, true)});
  struct Sheet {
    const char* what;
    std::vector<PlacedPart> copies;
    std::vector<core::StartPoint> starts;
  };
  const Sheet sheets[] = {
      // The hole started at its top, where the outline's own start is not.
      {"ring", {place(0, ring, 300, 300), place(1, ring, 500, 300)}, {core::StartPoint{ring->id, 1, {0, 46}}}},
      {"nested disc", {place(0, plate, 300, 300), place(1, disc, 300, 300), place(2, ring, 600, 300)}, {}},
      {"window with a part", {place(0, frame, 400, 400), place(1, inset, 400, 400), place(2, ring, 800, 300)}, {}},
      {"two windows", {place(0, twin, 400, 300), place(1, twin, 400, 500, 180)}, {}},
  };
  for (const bool lead_out : {true, false}) {
    CutSettings s = plasma();
    if (!lead_out) {
      s = plasma(0.9);
      s.process = core::Process::Waterjet;
      s.lead_in = core::Lead{core::LeadKind::Line, 4, 0};
      s.lead_out.reset();
      s.overcut_mm = 0;
    }
    for (const Sheet& sheet : sheets) {
      SCOPED_TRACE(std::string(sheet.what) + (lead_out ? " with lead-outs" : " without"));
      SheetPlanInput in = sheet_of(s, sheet.copies);
      in.start_points = sheet.starts;
      in.sheet = Rect{{0, 0}, {1200, 800}};
      const SheetPlan plan = plan_sheet(in);
      const auto kept = travel_fixture::rapids_keeping_off(plan.toolpath.ops, in, in.sheet.min, s.cut_width_mm);
      EXPECT_EQ(kept.over_slugs, 0u);
      EXPECT_EQ(kept.near_legs, 0u);
      EXPECT_EQ(travel_fixture::rapids_over_cut_parts(plan.toolpath.ops, in, in.sheet.min).over_cut_parts, 0u);
      if (std::string(sheet.what) != "ring") continue;
      // From the end of each hole's cut to the pierce of its outline: over
      // the 4 mm band and the leads, not 86 mm over the slug.
      const auto& ops = plan.toolpath.ops;
      P at = in.sheet.min;
      P hole_end;
      bool after_cut = false;
      std::size_t outs = 0;
      for (const auto& op : ops) {
        if (const auto* p = std::get_if<Pierce>(&op)) {
          if (after_cut && p->source.contour_id == 0) {
            EXPECT_LT(std::hypot(p->at.x - hole_end.x, p->at.y - hole_end.y), 12.0);
            ++outs;
          }
          after_cut = false;
        }
        if (std::holds_alternative<TorchOff>(op)) {
          hole_end = at;
          after_cut = true;
        }
        if (const auto* r = std::get_if<Rapid>(&op)) at = r->to;
        if (const auto* c = std::get_if<Cut>(&op)) at = seg_to(c->seg);
      }
      EXPECT_EQ(outs, 2u);
    }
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

// The words of the Warning: the parts crossed by name, a few at most, else
// their count; the lead-out advice only without a lead-out; a trim cut's by
// its offcut.
TEST(CrossingWarning, Words) {
  struct Case {
    std::vector<std::string> names;
    bool lead_out;
    const char* offcut;
    const char* text;
  };
  const Case cases[] = {
      {{"Plate"}, false, "",
       "The head crosses Plate after it is cut, and a part cut free can tip up into it. Leave more room round the "
       "part, or add a lead-out so the cut ends clear of it."},
      {{"Plate"}, true, "",
       "The head crosses Plate after it is cut, and a part cut free can tip up into it. Leave more room round the "
       "part."},
      {{"Plate", "Ring", "Plate"}, false, "",
       "The head crosses Plate and Ring after they are cut, and a part cut free can tip up into it. Leave more room "
       "round the parts, or add a lead-out so the cut ends clear of them."},
      {{"Disc", "Disc"}, true, "",
       "The head crosses 2 copies of Disc after they are cut, and a part cut free can tip up into it. Leave more "
       "room round the parts."},
      {{"A", "B", "C", "D", "E"}, false, "",
       "The head crosses 5 parts after they are cut, and a part cut free can tip up into it. Leave more room round "
       "the parts, or add a lead-out so the cut ends clear of them."},
      {{"", ""}, false, "Left",
       "The head crosses 2 parts after they are cut, on its way to the offcut for Left, and a part cut free can tip "
       "up into it. Leave more room round the parts."},
  };
  for (const Case& c : cases) EXPECT_EQ(crossing_warning(c.names, c.lead_out, c.offcut), c.text);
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

// The head stands walled in by four bars cut free when the trim cuts start:
// the rapid out to the offcut's first cut has no way round, and says so by
// the offcut.
TEST(AppendOffcutCuts, TrimRapidLeftCrossingWarns) {
  const std::vector<kernel::Pline> bars{rect_loop(40, 40, 260, 50, false), rect_loop(40, 250, 260, 260, false),
                                        rect_loop(40, 50, 50, 250, false), rect_loop(250, 50, 260, 250, false)};
  const Rect sheet{{0, 0}, {600, 300}};
  const std::vector<OffcutPiece> pieces{{"Right strip", {{400, 0}, {600, 300}}}};
  SheetPlan plan;
  plan.toolpath.ops = {Rapid{{150, 150}}};
  append_offcut_cuts(plan, pieces, sheet, plasma(), bars);
  ASSERT_EQ(plan.issues.size(), 1u);
  EXPECT_EQ(plan.issues[0].severity, geometry::Severity::Warning);
  EXPECT_EQ(plan.issues[0].code, geometry::IssueCode::EarlyDrop);
  EXPECT_EQ(plan.issues[0].message.rfind("The head crosses a part after it is cut, on its way to the offcut for "
                                          "Right strip,", 0), 0u)
      << plan.issues[0].message;
}

}  // namespace
}  // namespace torvane::cam
