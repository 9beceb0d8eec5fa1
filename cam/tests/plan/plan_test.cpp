// The sheet planner on small sheets: op sequences, nesting order, starts and
// leads, offset outcomes, marks and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "cam/offset/inscribed_circle.hpp"
#include "cam/offset/measure.hpp"
#include "cam/plan/nesting_holes.hpp"
#include "cam/plan/plan.hpp"
#include "cam/tests/plan_fixture.hpp"

namespace torvane::cam {
namespace {

using namespace plan_fixture;

const char* const kind_names[] = {"LeadIn", "Profile", "Overcut", "LeadOut", "Mark",
                                  "Link",   "Loop",    "Pocket",  "Drill",   "Engrave"};

// The ops in short: "Comment:name", "Rapid", "Pierce", each run of Cuts of
// one kind as its kind ("Profile+" for several), "TorchOff", ...
std::string op_summary(const std::vector<ToolpathOp>& ops) {
  std::string out;
  std::string last_kind;
  for (const ToolpathOp& op : ops) {
    std::string token;
    if (const auto* c = std::get_if<Comment>(&op)) token = "Comment:" + c->text;
    else if (std::holds_alternative<Rapid>(op)) token = "Rapid";
    else if (std::holds_alternative<Pierce>(op)) token = "Pierce";
    else if (std::holds_alternative<TorchOff>(op)) token = "TorchOff";
    else if (std::holds_alternative<MarkOn>(op)) token = "MarkOn";
    else if (std::holds_alternative<MarkOff>(op)) token = "MarkOff";
    else if (const auto* k = std::get_if<Cut>(&op)) {
      const std::string kind = kind_names[static_cast<int>(k->kind)];
      if (kind == last_kind) {
        if (out.back() != '+') out += '+';
        continue;
      }
      last_kind = kind;
      out += (out.empty() ? "" : " ") + kind;
      continue;
    } else token = "?";
    last_kind.clear();
    out += (out.empty() ? "" : " ") + token;
  }
  return out;
}

// Signed area swept by the Profile cuts that follow the i-th Pierce: positive
// when the loop runs counter-clockwise.
double profile_turn(const std::vector<ToolpathOp>& ops, int pierce) {
  int seen = -1;
  P at{};
  double area = 0;
  for (const ToolpathOp& op : ops) {
    if (const auto* p = std::get_if<Pierce>(&op)) {
      ++seen;
      at = p->at;
    } else if (const auto* c = std::get_if<Cut>(&op)) {
      const P to = seg_to(c->seg);
      if (seen == pierce && c->kind == CutKind::Profile) area += at.x * to.y - to.x * at.y;
      at = to;
    }
  }
  return area;
}

std::vector<Pierce> pierces(const std::vector<ToolpathOp>& ops) {
  std::vector<Pierce> out;
  for (const ToolpathOp& op : ops)
    if (const auto* p = std::get_if<Pierce>(&op)) out.push_back(*p);
  return out;
}

std::shared_ptr<const geometry::Part> plate_with_hole(int id = 1) {
  return make_part(id, "Plate", rect_loop(0, 0, 100, 60, false), {rect_loop(30, 20, 70, 40, true)});
}

TEST(PlanSheet, PlateWithOneHole) {
  const auto part = plate_with_hole();
  const SheetPlan plan = plan_sheet(sheet_of(plasma(), {place(1, part, 200, 200)}));
  EXPECT_TRUE(plan.issues.empty());
  EXPECT_EQ(op_summary(plan.toolpath.ops),
            "Comment:Plate Rapid Pierce LeadIn Profile+ Overcut LeadOut TorchOff "
            "Rapid Pierce LeadIn Profile+ Overcut+ LeadOut TorchOff");
  const auto ps = pierces(plan.toolpath.ops);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].source, (PierceSource{id_of(101), 1}));
  EXPECT_EQ(ps[1].source, (PierceSource{id_of(101), 0}));
  // Conventional: the hole runs clockwise, the outline counter-clockwise.
  EXPECT_LT(profile_turn(plan.toolpath.ops, 0), 0);
  EXPECT_GT(profile_turn(plan.toolpath.ops, 1), 0);

  CutSettings climb = plasma();
  climb.cut_direction = core::CutDirection::Climb;
  climb.overcut_mm = 0;
  const SheetPlan c = plan_sheet(sheet_of(climb, {place(1, part, 200, 200)}));
  EXPECT_EQ(op_summary(c.toolpath.ops),
            "Comment:Plate Rapid Pierce LeadIn Profile+ LeadOut TorchOff "
            "Rapid Pierce LeadIn Profile+ LeadOut TorchOff");
  EXPECT_GT(profile_turn(c.toolpath.ops, 0), 0);
  EXPECT_LT(profile_turn(c.toolpath.ops, 1), 0);
  // The loop closes at its start: the last profile cut ends where the lead-in did.
  const P lead_in_end = seg_to(std::get<Cut>(c.toolpath.ops[3]).seg);
  P last_profile_end{};
  for (std::size_t i = 4; !std::holds_alternative<TorchOff>(c.toolpath.ops[i]); ++i)
    if (const auto* k = std::get_if<Cut>(&c.toolpath.ops[i]); k && k->kind == CutKind::Profile)
      last_profile_end = seg_to(k->seg);
  EXPECT_EQ(last_profile_end, lead_in_end);
}

TEST(PlanSheet, EmptySheet) {
  const SheetPlan plan = plan_sheet(sheet_of(plasma(), {}));
  EXPECT_TRUE(plan.toolpath.ops.empty());
  EXPECT_EQ(plan.toolpath.stats, ToolpathStats{});
  EXPECT_TRUE(plan.issues.empty());
  EXPECT_TRUE(plan.op_seconds.empty());
}

TEST(PlanSheet, PerOpSecondsAddUpToTheEstimate) {
  CutSettings s = plasma();
  s.corner_slowdown = core::CornerSlowdown{30, 0.5, 2};
  const SheetPlan plan = plan_sheet(sheet_of(s, {place(1, plate_with_hole(), 200, 200),
                                                 place(2, plate_with_hole(), 500, 300, 90)}));
  ASSERT_EQ(plan.op_seconds.size(), plan.toolpath.ops.size());
  const double sum = std::accumulate(plan.op_seconds.begin(), plan.op_seconds.end(), 0.0);
  EXPECT_NEAR(sum, plan.toolpath.stats.est_time_s, 1e-9 * plan.toolpath.stats.est_time_s);
  EXPECT_EQ(plan.toolpath.stats.pierces, 4u);
  // The corner slowdown split the profiles' corners.
  bool slowed = false;
  for (const ToolpathOp& op : plan.toolpath.ops)
    if (const auto* c = std::get_if<Cut>(&op)) slowed |= c->feed_mm_min == 1000;
  EXPECT_TRUE(slowed);
}

TEST(PlanSheet, PartsInHolesAreCutBeforeTheirHoles) {
  // Three levels: a frame holding a ring holding a tab; and a second hole of
  // the frame that holds nothing.
  const auto frame = make_part(1, "Frame", rect_loop(0, 0, 300, 200, false),
                               {rect_loop(20, 20, 180, 180, true), rect_loop(200, 20, 280, 180, true)});
  const auto ring = make_part(2, "Ring", rect_loop(0, 0, 120, 120, false), {rect_loop(20, 20, 100, 100, true)});
  const auto tab = make_part(3, "Tab", rect_loop(0, 0, 30, 30, false));
  const SheetPlan plan = plan_sheet(sheet_of(plasma(), {place(1, frame, 200, 150), place(2, tab, 150, 150),
                                                        place(3, ring, 150, 150)}));
  std::vector<std::string> comments;
  for (const ToolpathOp& op : plan.toolpath.ops)
    if (const auto* c = std::get_if<Comment>(&op)) comments.push_back(c->text);
  EXPECT_EQ(comments, (std::vector<std::string>{"Tab", "Ring", "Frame"}));
  // The frame's cuts: its two holes, then its outline, all after the ring.
  const auto ps = pierces(plan.toolpath.ops);
  ASSERT_EQ(ps.size(), 6u);
  EXPECT_EQ(ps[0].source.instance_id, id_of(102));
  EXPECT_EQ(ps[1].source, (PierceSource{id_of(103), 1}));
  EXPECT_EQ(ps[2].source, (PierceSource{id_of(103), 0}));
  EXPECT_EQ(ps[5].source, (PierceSource{id_of(101), 0}));
}

TEST(NestingHoles, WhichHoleHolds) {
  const auto frame = make_part(1, "Frame", rect_loop(0, 0, 300, 200, false),
                               {rect_loop(10, 10, 290, 190, true), rect_loop(50, 50, 150, 150, true)});
  // A U-shaped hole whose box holds the tab but whose opening holds its first vertex.
  kernel::Pline u = kernel::pline_from_points(
      std::vector<P>{{0, 0}, {100, 0}, {100, 100}, {90, 100}, {90, 10}, {10, 10}, {10, 100}, {0, 100}}, true);
  kernel::pline_invert(u);
  const auto cup = make_part(2, "Cup", rect_loop(-5, -5, 105, 105, false), {u});
  const auto tab = make_part(3, "Tab", rect_loop(0, 0, 20, 20, false), {rect_loop(2, 2, 18, 18, true)});
  const std::vector<PlacedPart> copies{place(1, frame, 150, 100), place(2, tab, 100, 100),
                                       place(3, cup, 600, 100), place(4, tab, 600, 100)};
  const auto links = find_nesting_holes(placed_contours_of_sheet(copies));
  ASSERT_EQ(links.size(), 4u);
  EXPECT_FALSE(links[0].nested);
  EXPECT_EQ(links[1], (NestLink{true, 0, 2}));  // the smaller of the two holding holes
  EXPECT_FALSE(links[2].nested);
  EXPECT_FALSE(links[3].nested);  // the U's box holds it, the U does not
  EXPECT_EQ(nested_hole_keys(copies), (std::set<ContourKey>{{id_of(101), 2}}));
}

TEST(PlanSheet, UserStartOnAHoleServesEveryCopyTurnedAndMirrored) {
  const auto part = plate_with_hole();
  // On the hole's right side, 5 mm above its middle (the part's bbox centre is (50, 30)).
  const P at{20, 5};
  SheetPlanInput in = sheet_of(plasma(), {place(1, part, 200, 200), place(2, part, 600, 200, 90),
                                          place(3, part, 200, 400, 0, true)});
  in.start_points = {core::StartPoint{part->id, 1, at}};
  const SheetPlan plan = plan_sheet(in);
  const double r = 0.75;
  // The hole's start on each copy: its lead-in ends on the kerf loop next to
  // the placed point.
  const P expected[] = {{200 + 20 - r, 205}, {600 - 5, 200 + 20 - r}, {200 - 20 + r, 405}};
  int found = 0;
  for (std::size_t i = 0; i + 2 < plan.toolpath.ops.size(); ++i) {
    const auto* p = std::get_if<Pierce>(&plan.toolpath.ops[i]);
    if (!p || p->source.contour_id != 1) continue;
    const P end = seg_to(std::get<Cut>(plan.toolpath.ops[i + 1]).seg);
    const auto k = static_cast<std::size_t>(found++);
    int copy = p->source.instance_id == id_of(101) ? 0 : p->source.instance_id == id_of(102) ? 1 : 2;
    EXPECT_NEAR(end.x, expected[copy].x, 1e-9) << k;
    EXPECT_NEAR(end.y, expected[copy].y, 1e-9) << k;
  }
  EXPECT_EQ(found, 3);
}

// A 40 x 40 plate boxed in by four parts a gap away on every side, corners
// included. With a 1.5 mm kerf a torch pierce damages the plate around it
// out to the kerf: in a 2 mm gap no pierce beside the plate spares its
// neighbours, and the sheet is blocked (the plate itself spared); in a
// 2.5 mm gap shorter leads find room beside the neighbours but not a crater
// off the plate as well, which is said; in a 3 mm gap they find both; in a
// 6 mm gap the leads fit as set.
TEST(PlanSheet, PierceBesideBoxedInPlate) {
  struct Case {
    double gap;
    bool blocked;
    bool conflict;
    bool marks;  // the pierce comes within a crater of the plate itself
  };
  const Case cases[] = {
      {2.0, true, true, false}, {2.5, false, true, true}, {3.0, false, true, false}, {6.0, false, false, false}};
  const auto plate = make_part(1, "plate", rect_loop(0, 0, 40, 40, false), {circle_loop({20, 20}, 6, true)});
  for (const Case& c : cases) {
    const double g = c.gap;
    const auto bar = make_part(2, "bar", rect_loop(0, 0, 40 + 2 * g + 20, 10, false));
    const auto post = make_part(3, "post", rect_loop(0, 0, 10, 40, false));
    // The plate spans (100, 100) to (140, 140).
    SheetPlanInput in = sheet_of(plasma(), {place(1, plate, 120, 120), place(2, bar, 120, 100 - g - 5),
                                            place(3, bar, 120, 140 + g + 5), place(4, post, 100 - g - 5, 120),
                                            place(5, post, 140 + g + 5, 120)});
    const SheetPlan plan = plan_sheet(in);
    const std::string no_room =
        "Part plate: there's no room to pierce without damaging a neighbour. Move it or give it more room.";
    const std::string marks_edge =
        "Part plate: the pierce will mark its edge. Give it more room, or make the lead-in longer.";
    std::size_t errors = 0;
    bool conflict = false;
    for (const geometry::Issue& i : plan.issues) {
      if (i.code != geometry::IssueCode::LeadInConflict || i.instance_id != id_of(101)) continue;
      if (i.severity == geometry::Severity::Error) {
        ++errors;
        EXPECT_EQ(i.message, no_room) << g;
      } else if (i.message != marks_edge) {
        conflict = true;
      }
    }
    EXPECT_EQ(errors, c.blocked ? 1u : 0u) << g;
    // A pierce of the plate's outline closer than the crater to the plate
    // itself is said.
    const bool marks_warned = std::any_of(plan.issues.begin(), plan.issues.end(),
                                          [&](const geometry::Issue& i) { return i.message == marks_edge; });
    bool marks = false;
    for (const Pierce& p : pierces(plan.toolpath.ops)) {
      if (p.source != PierceSource{id_of(101), 0}) continue;
      const double dx = std::fmax(std::fmax(100 - p.at.x, p.at.x - 140), 0.0);
      const double dy = std::fmax(std::fmax(100 - p.at.y, p.at.y - 140), 0.0);
      marks = marks || std::hypot(dx, dy) < 1.5 - 1e-4;
    }
    EXPECT_EQ(marks, marks_warned) << g;
    EXPECT_EQ(marks, c.marks) << g;
    EXPECT_EQ(conflict, c.conflict) << g;
    if (c.blocked) continue;
    // Every pierce of the plate lies at least the kerf from the neighbours.
    const kernel::Rect others[] = {{{100 - g - 10, 100 - g - 10}, {140 + g + 10, 100 - g}},
                                   {{100 - g - 10, 140 + g}, {140 + g + 10, 140 + g + 10}},
                                   {{100 - g - 10, 100}, {100 - g, 140}},
                                   {{140 + g, 100}, {140 + g + 10, 140}}};
    for (const Pierce& p : pierces(plan.toolpath.ops)) {
      if (p.source.instance_id != id_of(101)) continue;
      for (const kernel::Rect& r : others) {
        const double dx = std::fmax(std::fmax(r.min.x - p.at.x, p.at.x - r.max.x), 0.0);
        const double dy = std::fmax(std::fmax(r.min.y - p.at.y, p.at.y - r.max.y), 0.0);
        EXPECT_GE(std::hypot(dx, dy), 1.5 - 1e-4) << g << ": pierce at " << p.at.x << ", " << p.at.y;
      }
    }
  }
}

// Holes on a plasma table, by their width (the inscribed circle's diameter):
// a slot no wider than the pierce's crater (the kerf, 1.5 mm) is pierced on
// its centre line with a warning; a slot counts as a small hole by its width
// and gets the small-hole feed; a hole narrower than the 6 mm plate warns.
TEST(PlanSheet, HolesByTheirWidth) {
  struct Case {
    double x0, y0, x1, y1;  // the hole
    bool narrow;
    bool thin;
    double feed;
  };
  const Case cases[] = {
      {20, 29, 70, 31, true, true, 1200},      // a 2 mm slot
      {20, 28.5, 70, 31.5, true, true, 1200},  // a 3 mm slot
      {20, 28.4, 70, 31.6, false, true, 1200},  // 3.2 mm: room for a pierce a crater off both sides
      {20, 28.125, 70, 31.875, false, true, 1200},  // 3.75 mm
      {20, 24, 70, 36, false, false, 1200},    // 50 x 12: a small hole by its width
      {20, 5, 70, 55, false, false, 2000},     // 50 x 50: not small
  };
  const char* narrow = "Part Slotted: a slot or hole is narrower than the pierce; expect a damaged edge.";
  const char* thin =
      "Part Slotted: a hole is narrower than the plate is thick, so plasma won't cut it cleanly. Drill it after "
      "cutting.";
  for (const Case& c : cases) {
    const auto part = make_part(1, "Slotted", rect_loop(0, 0, 100, 60, false), {rect_loop(c.x0, c.y0, c.x1, c.y1, true)});
    CutSettings s = plasma();
    s.small_holes = core::SmallHoles{25, 60, core::Lead{core::LeadKind::Line, 1, 0}, std::nullopt};
    s.plate_thickness_mm = 6;
    const SheetPlan plan = plan_sheet(sheet_of(s, {place(1, part, 200, 200)}));
    const auto has = [&](const char* text) {
      return std::any_of(plan.issues.begin(), plan.issues.end(), [&](const geometry::Issue& i) {
        return i.message == text && i.severity == geometry::Severity::Warning;
      });
    };
    const double w = c.y1 - c.y0;
    EXPECT_EQ(has(narrow), c.narrow) << w;
    EXPECT_EQ(has(thin), c.thin) << w;
    // The hole's pierce and the feed of its profile, in sheet coordinates
    // (the part's box centre at (200, 200)).
    const auto& ops = plan.toolpath.ops;
    bool found = false;
    for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
      const auto* p = std::get_if<Pierce>(&ops[i]);
      if (!p || p->source.contour_id != 1) continue;
      found = true;
      if (c.narrow) {
        EXPECT_NEAR(p->at.y, 200 - 30 + (c.y0 + c.y1) / 2, 0.05) << w << ": on the centre line";
      } else {
        // A crater (the kerf) off every wall of the hole.
        const P q{p->at.x - 150, p->at.y - 170};
        EXPECT_GE(std::fmin(std::fmin(q.x - c.x0, c.x1 - q.x), std::fmin(q.y - c.y0, c.y1 - q.y)), 1.5 - 1e-4)
            << w << ": pierce at " << q.x << ", " << q.y;
      }
      for (std::size_t k = i + 1; k < ops.size() && !std::holds_alternative<TorchOff>(ops[k]); ++k) {
        if (const auto* cut = std::get_if<Cut>(&ops[k]); cut && cut->kind == CutKind::Profile) {
          EXPECT_EQ(cut->feed_mm_min, c.feed) << w;
        }
      }
    }
    EXPECT_TRUE(found) << w;
  }
}

TEST(PlanSheet, UserStartIsUsedEvenWhenItsLeadInDoesNotClear) {
  // The sheet is exactly the plate's size, so every kerf loop point lies
  // outside it and no start can clear. The user's start, at the middle of the
  // bottom side, is tried alone and used.
  const auto part = plate_with_hole();
  CutSettings s = plasma();
  s.lead_out.reset();
  SheetPlanInput in = sheet_of(s, {place(1, part, 50, 30)});
  in.sheet = kernel::Rect{{0, 0}, {100, 60}};
  in.start_points = {core::StartPoint{part->id, 0, {0, -30}}};
  const SheetPlan plan = plan_sheet(in);
  ASSERT_EQ(plan.issues.size(), 1u);
  const geometry::Issue& i = plan.issues[0];
  EXPECT_EQ(i.code, geometry::IssueCode::LeadInConflict);
  EXPECT_EQ(i.severity, geometry::Severity::Warning);
  EXPECT_EQ(i.message,
            "The lead-in at the start you placed comes within half a kerf of another part or the sheet "
            "edge. Drag the start somewhere else, or make the lead-in shorter.");
  EXPECT_EQ(i.instance_id, id_of(101));
  const auto ps = pierces(plan.toolpath.ops);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(i.at, ps[1].at);
  EXPECT_EQ(ps[1].at, (P{50, -0.75 - 2}));

  in.settings.lead_out = core::Lead{core::LeadKind::Line, 1, 0};
  const SheetPlan with_out = plan_sheet(in);
  ASSERT_EQ(with_out.issues.size(), 1u);
  EXPECT_EQ(with_out.issues[0].message,
            "The lead-in and lead-out at the start you placed comes within half a kerf of another part or "
            "the sheet edge. Drag the start somewhere else, or make the lead-in and lead-out shorter.");

  s.process = core::Process::Mill;
  in.settings = s;
  in.start_points.clear();
  const SheetPlan mill = plan_sheet(in);
  ASSERT_EQ(mill.issues.size(), 1u);  // the hole's leads clear; the outline's cannot
  EXPECT_EQ(mill.issues[0].severity, geometry::Severity::Error);
  EXPECT_EQ(mill.issues[0].message,
            "Every lead-in spot for this cut comes within the tool's radius of another part or the sheet "
            "edge. Torvane used the one with the most room. Move the part, or make the lead-in shorter. "
            "On a router the lead-in is cut on every pass, so Torvane won't write the file until it clears.");
}

TEST(PlanSheet, AutomaticStartOnlyOnUnmirroredCopies) {
  // A notch from the top makes the first candidate fail, so the automatic
  // start (the first candidate that clears the part's own contours) differs
  // from the loop's first candidate; the mirrored copy starts at its own.
  const auto part = make_part(
      1, "Notched",
      kernel::pline_from_points(std::vector<P>{{0, 0}, {40, 0}, {40, 20}, {21.5, 20}, {21.5, 5}, {18.5, 5},
                                               {18.5, 20}, {0, 20}},
                                true));
  CutSettings s = plasma(1.0);
  s.lead_in.length_mm = 5;
  s.lead_out.reset();
  s.overcut_mm = 0;
  LoopStartTables tables;
  const SheetPlan plan = plan_sheet(sheet_of(s, {place(1, part, 100, 100), place(2, part, 300, 100, 0, true)}), tables);
  ASSERT_EQ(tables.auto_starts.size(), 1u);
  ASSERT_TRUE(tables.auto_starts.begin()->second);
  const P auto_at = tables.auto_starts.begin()->second->start.at;  // in the part's frame
  const auto ps = pierces(plan.toolpath.ops);
  ASSERT_EQ(ps.size(), 2u);
  for (std::size_t i = 0; i + 1 < plan.toolpath.ops.size(); ++i) {
    const auto* p = std::get_if<Pierce>(&plan.toolpath.ops[i]);
    if (!p || p->source.instance_id != id_of(101)) continue;
    const P end = seg_to(std::get<Cut>(plan.toolpath.ops[i + 1]).seg);
    EXPECT_NEAR(end.x, auto_at.x - 20 + 100, 1e-9);
    EXPECT_NEAR(end.y, auto_at.y - 10 + 100, 1e-9);
  }
  EXPECT_TRUE(plan.issues.empty());
  // A sheet of mirrored copies only never asks for the automatic start.
  LoopStartTables mirrored_only;
  plan_sheet(sheet_of(s, {place(2, part, 300, 100, 0, true)}), mirrored_only);
  EXPECT_TRUE(mirrored_only.auto_starts.empty());
}

TEST(PlanSheet, RoundHoleLeads) {
  const auto part = make_part(1, "Disc", rect_loop(0, 0, 60, 60, false), {circle_loop({30, 30}, 5, true)});
  const struct {
    double lead_in;
    bool centre;
    double lead_out;
  } cases[] = {{3.0, true, 0.0}, {1.5, false, 2.0}};
  for (const auto& c : cases) {
    CutSettings s = plasma();
    s.lead_in.length_mm = c.lead_in;
    s.lead_out = core::Lead{core::LeadKind::Line, 5, 0};
    s.overcut_mm = 0;
    const SheetPlan plan = plan_sheet(sheet_of(s, {place(1, part, 200, 200)}));
    const auto ps = pierces(plan.toolpath.ops);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].at == (P{200, 200}), c.centre) << c.lead_in;
    // The hole's cut: lead-in, profile, then a lead-out only when not pierced at the centre.
    std::size_t i = 0;
    while (!std::holds_alternative<Pierce>(plan.toolpath.ops[i])) ++i;
    const std::vector<ToolpathOp> hole(plan.toolpath.ops.begin() + static_cast<std::ptrdiff_t>(i),
                                       plan.toolpath.ops.begin() + static_cast<std::ptrdiff_t>(i) + 20);
    const std::string summary = op_summary(hole);
    EXPECT_EQ(summary.find("LeadOut") < summary.find("TorchOff"), !c.centre) << summary;
    const P in_end = seg_to(std::get<Cut>(plan.toolpath.ops[i + 1]).seg);
    EXPECT_NEAR(std::hypot(ps[0].at.x - in_end.x, ps[0].at.y - in_end.y), c.centre ? 4.25 : 1.5, 1e-9);
    if (!c.centre) {
      for (std::size_t k = i; k < plan.toolpath.ops.size(); ++k)
        if (const auto* cut = std::get_if<Cut>(&plan.toolpath.ops[k]); cut && cut->kind == CutKind::LeadOut) {
          const auto* before = std::get_if<Cut>(&plan.toolpath.ops[k - 1]);
          ASSERT_TRUE(before);
          EXPECT_NEAR(segment_length(seg_to(before->seg), cut->seg), 2.0, 1e-9);
          break;
        }
    }
  }
}

TEST(PlanSheet, HoleMetricsOncePerPartHole) {
  LoopStartTables tables;
  plan_sheet(sheet_of(plasma(), {place(1, plate_with_hole(), 200, 200), place(2, plate_with_hole(), 500, 200)}),
             tables);
  EXPECT_EQ(tables.hole_metric_computations, 1u);
}

TEST(PlanSheet, OffsetOutcomes) {
  // A hole narrower than the kerf, a hole of two rooms joined by a slot
  // narrower than it, and a part drawn clockwise.
  const auto tiny = make_part(1, "Tiny", rect_loop(0, 0, 50, 50, false), {circle_loop({10, 10}, 0.5, true)});
  const auto rooms = make_part(2, "Rooms", rect_loop(0, 0, 100, 50, false),
                               {kernel::pline_from_points(std::vector<P>{{10, 10}, {10, 40}, {40, 40}, {40, 25.5},
                                                                         {60, 25.5}, {60, 40}, {90, 40}, {90, 10},
                                                                         {60, 10}, {60, 24.5}, {40, 24.5}, {40, 10}},
                                                          true)});
  const auto wrong = make_part(3, "Wrong", rect_loop(0, 0, 30, 30, true));
  const SheetPlan plan = plan_sheet(
      sheet_of(plasma(), {place(1, tiny, 100, 100), place(2, rooms, 300, 100), place(3, wrong, 600, 100)}));
  ASSERT_EQ(plan.issues.size(), 3u);
  EXPECT_EQ(plan.issues[0].code, geometry::IssueCode::HoleTooSmall);
  EXPECT_EQ(plan.issues[0].severity, geometry::Severity::Warning);
  EXPECT_EQ(plan.issues[0].message,
            "A hole is narrower than the 1.50 mm kerf, so Torvane won't cut it. Drill it after cutting, or "
            "remove it in CAD.");
  EXPECT_EQ(plan.issues[0].at, (P{85, 85}));
  EXPECT_EQ(plan.issues[1].message, "Part of a hole is narrower than the 1.50 mm kerf, so that section won't be cut.");
  EXPECT_EQ(plan.issues[2].code, geometry::IssueCode::OffsetFailed);
  EXPECT_EQ(plan.issues[2].severity, geometry::Severity::Error);
  EXPECT_EQ(plan.issues[2].message,
            "Torvane couldn't offset this part's outline (the outline offset shrank instead of growing). Check "
            "it for overlapping lines in CAD and re-import.");
  int tiny_pierces = 0, rooms_pierces = 0, wrong_pierces = 0;
  for (const Pierce& p : pierces(plan.toolpath.ops)) {
    tiny_pierces += p.source.instance_id == id_of(101);
    rooms_pierces += p.source.instance_id == id_of(102);
    wrong_pierces += p.source.instance_id == id_of(103);
  }
  EXPECT_EQ(tiny_pierces, 1);   // the outline only
  EXPECT_EQ(rooms_pierces, 3);  // both rooms and the outline
  EXPECT_EQ(wrong_pierces, 0);
}

// A pin-hole in granite on a waterjet (kerf 0.9): a 1 mm hole's kerf loop
// would be a 0.1 mm circle, a dot; it is left uncut with a warning. A hole
// a little over twice the kerf, and a slot barely wider than the kerf but long,
// are cut; a router mills them all.
TEST(PlanSheet, HolesTooSmallForTheKerf) {
  struct Case {
    const char* what;
    kernel::Pline hole;
    bool cut;
  };
  const Case cases[] = {
      {"1 mm pin-hole", circle_loop({10, 10}, 0.5, true), false},
      {"1.7 mm hole", circle_loop({10, 10}, 0.85, true), false},
      {"1.9 mm hole", circle_loop({10, 10}, 0.95, true), true},
      {"1.2 mm slot 20 long", rect_loop(5, 9.4, 25, 10.6, true), true},
  };
  for (const core::Process process : {core::Process::Waterjet, core::Process::Mill}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (process == core::Process::Mill ? " on a router" : ""));
      const auto part = make_part(1, "Tile", rect_loop(0, 0, 40, 40, false), {c.hole});
      CutSettings s = plasma(0.9);
      s.process = process;
      s.lead_in = core::Lead{core::LeadKind::Line, 0, 0};
      s.lead_out.reset();
      const SheetPlan plan = plan_sheet(sheet_of(s, {place(1, part, 100, 100)}));
      std::size_t hole_pierces = 0;
      for (const Pierce& p : pierces(plan.toolpath.ops)) hole_pierces += p.source.contour_id == 1;
      // A router's tool is the size of what it cuts: it mills the small hole.
      const bool cut = c.cut || process == core::Process::Mill;
      EXPECT_EQ(hole_pierces, cut ? 1u : 0u);
      const auto warned = std::find_if(plan.issues.begin(), plan.issues.end(), [](const geometry::Issue& i) {
        return i.code == geometry::IssueCode::HoleTooSmall;
      });
      ASSERT_EQ(warned != plan.issues.end(), !cut);
      if (cut) continue;
      EXPECT_EQ(warned->severity, geometry::Severity::Warning);
      EXPECT_EQ(warned->message,
                "A hole is less than twice the 0.90 mm kerf across, so Torvane won't cut it. Drill it after cutting, "
                "or remove it in CAD.");
    }
  }
}

TEST(PlanSheet, MarksComeFirstNearestFirst) {
  auto part = std::make_shared<geometry::Part>(*make_part(1, "Marked", rect_loop(0, 0, 100, 100, false)));
  // Four open marks whose first vertices lie 10 from the bbox centre (50, 50).
  for (const P d : {P{10, 0}, P{0, 10}, P{-10, 0}, P{0, -10}})
    part->marks.push_back(geometry::Mark{kernel::Pline{{{50 + d.x, 50 + d.y, 0}, {50 + 2 * d.x, 50 + 2 * d.y, 0}}, false}});
  CutSettings s = plasma();
  s.mark_feed_mm_min = 900;
  SheetPlanInput in = sheet_of(s, {place(1, part, 200, 200)});
  in.sheet.min = P{200, 200};  // the head starts at the copy's centre: its marks tie
  const SheetPlan plan = plan_sheet(in);
  ASSERT_FALSE(plan.toolpath.ops.empty());
  EXPECT_EQ(std::get<Comment>(plan.toolpath.ops[0]).text, "Marks");
  std::vector<P> mark_starts;
  for (const ToolpathOp& op : plan.toolpath.ops)
    if (const auto* m = std::get_if<MarkOn>(&op)) mark_starts.push_back(m->at);
  ASSERT_EQ(mark_starts.size(), 4u);
  // The first tie goes to the first mark; the last mark then takes its slot,
  // so from (220, 200) it wins the next tie against the second mark.
  EXPECT_EQ(mark_starts[0], (P{210, 200}));
  EXPECT_EQ(mark_starts[1], (P{200, 190}));
  EXPECT_EQ(mark_starts[2], (P{190, 200}));
  EXPECT_EQ(mark_starts[3], (P{200, 210}));
  // A mirrored copy's first mark runs from its centre towards -x.
  SheetPlanInput mirrored = sheet_of(s, {place(2, part, 500, 200, 0, true)});
  const SheetPlan mplan = plan_sheet(mirrored);
  bool mirrored_found = false;
  for (std::size_t i = 0; i + 1 < mplan.toolpath.ops.size(); ++i)
    if (const auto* m = std::get_if<MarkOn>(&mplan.toolpath.ops[i])) {
      const P end = seg_to(std::get<Cut>(mplan.toolpath.ops[i + 1]).seg);
      mirrored_found |= (m->at == P{490, 200} && end == P{480, 200}) || (m->at == P{480, 200} && end == P{490, 200});
    }
  EXPECT_TRUE(mirrored_found);

  s.mark_feed_mm_min.reset();
  in.settings = s;
  const SheetPlan unmarked = plan_sheet(in);
  for (const ToolpathOp& op : unmarked.toolpath.ops) {
    EXPECT_FALSE(std::holds_alternative<MarkOn>(op));
    if (const auto* c = std::get_if<Comment>(&op)) {
      EXPECT_NE(c->text, "Marks");
    }
  }
}

TEST(InscribedCircle, Radii) {
  EXPECT_NEAR(largest_inscribed_circle(circle_loop({3, 4}, 5, false), 0.025), 5.0, 0.025);
  EXPECT_NEAR(largest_inscribed_circle(rect_loop(0, 0, 10, 4, false), 0.025), 2.0, 0.025);
  EXPECT_NEAR(largest_inscribed_circle(rect_loop(0, 0, 10, 4, true), 0.025), 2.0, 0.025);
  EXPECT_EQ(largest_inscribed_circle(kernel::Pline{}, 0.025), 0.0);
  EXPECT_EQ(largest_inscribed_circle(rect_loop(0, 0, 10, 4, false), 0.0), 0.0);
  EXPECT_EQ(largest_inscribed_circle(rect_loop(0, 0, 10, 0, false), 0.025), 0.0);
}

}  // namespace
}  // namespace torvane::cam

namespace torvane::cam {
namespace {

using namespace plan_fixture;

// A row of touching rectangles on a one-pierce-per-block preset is cut as
// one block from one pierce; a beveled part on a bevel-head table joins no
// block and is cut by the bevel head, tilted on every side of a
// whole-contour bevel.
TEST(PlanSheet, BlocksFromOnePierceAndBevelsByTheBevelHead) {
  const auto rect = make_part(1, "Strip", rect_loop(0, 0, 50, 20, false));
  auto beveled = std::make_shared<geometry::Part>(*make_part(2, "Beveled", rect_loop(0, 0, 40, 40, false)));
  beveled->bevels.push_back(geometry::EdgeBevel{0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30}}});
  CutSettings s = plasma();
  s.chain_blocks = true;
  SheetPlanInput in = sheet_of(s, {place(1, rect, 25 + 20, 100), place(2, rect, 76.5 + 20, 100),
                                   place(3, rect, 128 + 20, 100), place(4, rect, 179.5 + 20, 100),
                                   place(5, beveled, 400, 200)});
  in.bevel_head = PlanBevelHead{45, 10, 90, 3, core::CornerLoop::Arc};
  in.thickness_mm = 10;
  const SheetPlan plan = plan_sheet(in);
  std::vector<PierceSource> sources;
  double tilt = 0;
  std::size_t profile_cuts = 0;
  for (const ToolpathOp& op : plan.toolpath.ops) {
    if (const auto* p = std::get_if<Pierce>(&op)) sources.push_back(p->source);
    if (const auto* t = std::get_if<Tilt>(&op)) tilt = t->to_deg;
    if (const auto* t = std::get_if<TiltCut>(&op)) tilt = t->to_deg;
    if (const auto* c = std::get_if<Cut>(&op); c && c->kind == CutKind::Profile && sources.back().instance_id == id_of(105)) {
      ++profile_cuts;
      EXPECT_EQ(tilt, 30);
    }
  }
  EXPECT_EQ(profile_cuts, 5u);  // four sides, the one it starts on in two
  ASSERT_EQ(sources.size(), 2u);
  const auto block = std::find_if(sources.begin(), sources.end(),
                                  [](const PierceSource& p) { return p.contour_id == block_contour_id; });
  ASSERT_NE(block, sources.end());
  EXPECT_EQ(block->instance_id, id_of(101));
  EXPECT_TRUE(plan.issues.empty());
}

SheetPlanInput beveled_sheet(std::vector<PlacedPart> copies, double max_tilt = 45) {
  SheetPlanInput in = sheet_of(plasma(), std::move(copies));
  in.bevel_head = PlanBevelHead{max_tilt, 5, 0, 3, core::CornerLoop::Arc};
  in.thickness_mm = 10;
  return in;
}

std::shared_ptr<const geometry::Part> v_beveled(int id, kernel::Pline outline) {
  auto p = std::make_shared<geometry::Part>(*make_part(id, "V", std::move(outline)));
  p->bevels.push_back(geometry::EdgeBevel{0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30}}});
  return p;
}

std::size_t pierces_of(const SheetPlan& plan, const base::Uuid& copy) {
  return static_cast<std::size_t>(std::count_if(plan.toolpath.ops.begin(), plan.toolpath.ops.end(), [&](const ToolpathOp& op) {
    const auto* p = std::get_if<Pierce>(&op);
    return p && p->source.instance_id == copy;
  }));
}

TEST(PlanSheet, TiltedCutsIntoANeighbourAreOneBevelError) {
  // Two V-beveled discs 2 mm apart: the tilted lead-in of the upper one
  // starts at its lowest point, facing the lower one.
  const auto disc = v_beveled(1, circle_loop({0, 0}, 30, false));
  const SheetPlan plan = plan_sheet(beveled_sheet({place(1, disc, 300, 300), place(2, disc, 300, 238)}));
  ASSERT_EQ(plan.issues.size(), 1u);
  const geometry::Issue& e = plan.issues[0];
  EXPECT_EQ(e.code, geometry::IssueCode::Bevel);
  EXPECT_EQ(e.severity, geometry::Severity::Error);
  EXPECT_EQ(e.message.rfind("A tilted cut here would cut into a part.", 0), 0u);
  ASSERT_TRUE(e.at);
  EXPECT_LT(e.at->y, 270);
  EXPECT_GT(e.at->y, 262);
  EXPECT_FALSE(e.part_id);
  // Far apart, the same discs are clear.
  EXPECT_TRUE(plan_sheet(beveled_sheet({place(1, disc, 300, 300), place(2, disc, 300, 200)})).issues.empty());
}

TEST(PlanSheet, ABevelPlanFailureIsAnErrorOnThePart) {
  const auto square = v_beveled(1, rect_loop(0, 0, 40, 40, false));
  const SheetPlan plan = plan_sheet(beveled_sheet({place(1, square, 300, 300)}, 20));
  ASSERT_EQ(plan.issues.size(), 1u);
  const geometry::Issue& e = plan.issues[0];
  EXPECT_EQ(e.message,
            "This bevel needs the head to tilt 30.0°, past its largest tilt of 20.0°. Make the bevel smaller, or check "
            "the bevel table.");
  EXPECT_EQ(e.part_id, square->id);
  EXPECT_EQ(e.instance_id, id_of(101));
  EXPECT_EQ(e.at, (P{300, 300}));
  EXPECT_EQ(pierces_of(plan, id_of(101)), 0u);
  // Without a bevel head the same part is cut by its kerf offset.
  SheetPlanInput plain = beveled_sheet({place(1, square, 300, 300)}, 20);
  plain.bevel_head.reset();
  const SheetPlan offset = plan_sheet(plain);
  EXPECT_TRUE(offset.issues.empty());
  EXPECT_EQ(pierces_of(offset, id_of(101)), 1u);
}

TEST(PlanSheet, MirroredCopiesCutTheirBevelsTurnedOver) {
  // V on the bottom side only: a mirrored copy has it as A, a bottom-face
  // pass, which leans the other way.
  auto part = std::make_shared<geometry::Part>(*make_part(1, "Plate", rect_loop(0, 0, 60, 40, false)));
  part->bevels.push_back(geometry::EdgeBevel{0, 0, geometry::Bevel{geometry::Bevel::V{30}}});
  const auto tilts = [&](bool mirrored) {
    const SheetPlan plan = plan_sheet(beveled_sheet({place(1, part, 300, 300, 0, mirrored)}));
    EXPECT_TRUE(plan.issues.empty());
    std::vector<double> out;
    for (const ToolpathOp& op : plan.toolpath.ops) {
      if (const auto* t = std::get_if<TiltCut>(&op)) out.push_back(t->to_deg);
    }
    return out;
  };
  const std::vector<double> up = tilts(false);
  const std::vector<double> over = tilts(true);
  ASSERT_FALSE(up.empty());
  ASSERT_FALSE(over.empty());
  EXPECT_TRUE(std::any_of(up.begin(), up.end(), [](double t) { return t > 29.99; }));
  EXPECT_TRUE(std::any_of(over.begin(), over.end(), [](double t) { return t < -29.99; }));
}

}  // namespace
}  // namespace torvane::cam
