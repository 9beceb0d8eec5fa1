// Router milling of a sheet plan: pass counts and depths, the plunged step
// sequence, directions of open and closed profiles, marks, tabs, reliefs and
// the onion skin's final laps; and the repeated passes of a laser sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cam/mill/laser_passes.hpp"
#include "cam/mill/milling.hpp"

namespace torvane::cam {
namespace {

// The full depth is 18 + 0.3 = 18.3, just over three step-downs of 6, so a plain contour takes
// four passes of 4.575.
MillParams router_params() {
  MillParams p;
  p.thickness_mm = 18;
  p.breakthrough_mm = 0.3;
  p.step_down_mm = 6;
  p.plunge_mm_min = 300;
  p.safe_height_mm = 5;
  p.approach_height_mm = 1;
  p.tool_diameter_mm = 6;
  return p;
}

const PierceSource part_source{base::Uuid{}, 1};

// A contour group: Pierce, lead-in and profile Cuts, an overcut, TorchOff.
std::vector<ToolpathOp> contour_group(PierceSource source, P pierce, const std::vector<Seg>& lead_in,
                              const std::vector<Seg>& profile) {
  std::vector<ToolpathOp> ops{Rapid{pierce}, Pierce{pierce, source}};
  for (const Seg& s : lead_in) ops.push_back(Cut{s, 900, CutKind::LeadIn});
  for (const Seg& s : profile) ops.push_back(Cut{s, 900, CutKind::Profile});
  // The overcut and TorchOff belong to the incoming cutting plan. The step-by-step test below
  // expects neither in the milled output, and expects profile cuts at 1000 instead of the 900
  // planned here.
  ops.push_back(Cut{Line{{1, 0}}, 1000, CutKind::Overcut});
  ops.push_back(TorchOff{});
  return ops;
}

// The path starts and ends at the origin, which makes the contour closed when it is pierced there
// or its lead-in ends there.
std::vector<Seg> contour_square(double w, double h) {
  return {Line{{w, 0}}, Line{{w, h}}, Line{{0, h}}, Line{{0, 0}}};
}

MilledSheet mill_sheet(const std::vector<ToolpathOp>& plan, const MillParams& p, bool tabs = false,
                 std::vector<ToolpathOp> features = {}) {
  // One tab answer serves all contours, and the corner test says yes everywhere, so whether a
  // corner gets a relief depends on the planner's other rules alone.
  return plan_milling(plan, p, [=](const PierceSource&) { return tabs; }, features,
                      [](const PierceSource&, P, double) { return true; });
}

// Ramps and RapidZ moves are not collected, so a ramped contour shows only its entry height here.
std::vector<double> zmove_levels(const std::vector<ToolpathOp>& ops) {
  std::vector<double> z;
  for (const ToolpathOp& op : ops) {
    if (const auto* m = std::get_if<ZMove>(&op)) z.push_back(m->to_z);
  }
  return z;
}

// The size check returns from this helper before the loop could read past the shorter list. The
// tolerance is there for heights such as 17.5 / 3.
void expect_zmoves(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(PlanMilling, PassCountsAndOnionSkin) {
  const auto plan = contour_group(part_source, {0, 0}, {}, contour_square(100, 40));
  MillParams p = router_params();
  expect_zmoves(zmove_levels(mill_sheet(plan, p).ops), {-4.575, -9.15, -13.725, -18.3});

  // With the skin in effect the passes stop 0.5 above the underside, at 18 - 0.5 = 17.5, and the
  // breakthrough does not count. 17.5 / 6 rounds up to 3 passes.
  p.onion_skin = core::OnionSkin{0.5, true};
  const auto skin = mill_sheet(plan, p).ops;
  // This comment step separates the ordinary passes from the final laps, so each part can be
  // checked on its own.
  const auto comment = std::find(skin.begin(), skin.end(), ToolpathOp(Comment{"Onion skin: final laps"}));
  ASSERT_NE(comment, skin.end());
  expect_zmoves(zmove_levels({skin.begin(), comment}), {-17.5 / 3, -35.0 / 3, -17.5});
  // Through at the end: down inside the slot at the feed, to the full depth.
  expect_zmoves(zmove_levels({comment, skin.end()}), {1 - 17.5, -18.3});
  // The slot is already open down to -17.5, so the tool feeds at 1000 to 1 mm above its floor, the
  // approach height, and only the rest is a plunge.
  EXPECT_EQ(std::find(comment, skin.end(), ToolpathOp(ZMove{1 - 17.5, 1000})) == skin.end(), false);

  p.onion_skin = core::OnionSkin{0.5, false};
  const auto left = mill_sheet(plan, p).ops;
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const ToolpathOp& op) { return std::holds_alternative<Comment>(op); }), 0);
  // Without the final cut the deepest pass stays at -17.5 and the 0.5 mm skin is left in the
  // sheet.
  EXPECT_EQ(zmove_levels(left).back(), -17.5);

  // A skin as thick as the stock is not in effect.
  p.onion_skin = core::OnionSkin{18, true};
  EXPECT_EQ(zmove_levels(mill_sheet(plan, p).ops).back(), -18.3);
}

TEST(PlanMilling, RampOrPlunge) {
  const auto plan = contour_group(part_source, {0, 0}, {}, contour_square(100, 40));
  MillParams p = router_params();
  const auto count_ramps = [](const std::vector<ToolpathOp>& ops) {
    return std::count_if(ops.begin(), ops.end(), [](const ToolpathOp& op) { return std::holds_alternative<Ramp>(op); });
  };
  p.ramp_angle_deg = 0;
  EXPECT_EQ(count_ramps(mill_sheet(plan, p).ops), 0);
  // At 5 degrees one lap of 280 mm could fall 24.5 mm, more than the whole depth. The step-down
  // still limits each lap, which gives the four ramp laps.
  p.ramp_angle_deg = 5;
  const auto ramped = mill_sheet(plan, p).ops;
  // 4 ramp laps of 4 sides, then a level lap; the entry goes to the top face.
  EXPECT_EQ(count_ramps(ramped), 16);
  // The only height move is the entry at the top face; everything below it is reached by Ramps.
  EXPECT_EQ(zmove_levels(ramped), std::vector<double>{0});
  // A 2 mm square: tan 5 x 8 per lap needs 27 laps; a 0.25 mm one 210
  // (more than 40): plunged in the plain passes.
  EXPECT_GT(count_ramps(mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(2, 2)), p).ops), 0);
  const auto short_one = mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(0.25, 0.25)), p).ops;
  EXPECT_EQ(count_ramps(short_one), 0);
  // The fallback makes the same four passes as a contour with no ramp angle.
  EXPECT_EQ(zmove_levels(short_one).size(), 4u);
}

TEST(PlanMilling, PlungedClosedContourStepByStep) {
  MillParams p = router_params();
  p.thickness_mm = 11.7;  // 12 deep: two passes of 6
  // The lead-in runs from the pierce point (-2, -2) to the profile's start at the origin. A path
  // of two pieces shows whether the lead-out reverses their order as well as their direction.
  const std::vector<Seg> lead{Line{{0, -2}}, Line{{0, 0}}};
  const auto got = mill_sheet(contour_group(part_source, {-2, -2}, lead, contour_square(20, 10)), p).ops;
  std::vector<ToolpathOp> want{RapidZ{5}, Rapid{{-2, -2}}, Pierce{{-2, -2}, part_source}, RapidZ{1}, ZMove{-6, 300}};
  for (const Seg& s : lead) want.push_back(Cut{s, 1000, CutKind::LeadIn});
  for (const Seg& s : contour_square(20, 10)) want.push_back(Cut{s, 1000, CutKind::Profile});
  // Between passes the lead-in is retraced backwards, so the next plunge happens at the pierce
  // point and not on the finished edge. The lead-in is then cut again at the new depth.
  want.push_back(Cut{Line{{0, -2}}, 1000, CutKind::LeadOut});
  want.push_back(Cut{Line{{-2, -2}}, 1000, CutKind::LeadOut});
  want.push_back(ZMove{-12, 300});
  for (const Seg& s : lead) want.push_back(Cut{s, 1000, CutKind::LeadIn});
  for (const Seg& s : contour_square(20, 10)) want.push_back(Cut{s, 1000, CutKind::Profile});
  // No lead-out follows the last pass: the tool lifts straight from the end of the profile.
  want.push_back(RapidZ{5});
  EXPECT_EQ(got, want);
}

TEST(PlanMilling, OpenProfilesAlternateClosedOnesKeepTheirWay) {
  const std::vector<Seg> open{Line{{50, 0}}, Line{{50, 20}}};
  const auto ends = [](const std::vector<ToolpathOp>& ops) {
    std::vector<P> out;
    for (const ToolpathOp& op : ops) {
      if (const auto* c = std::get_if<Cut>(&op)) out.push_back(seg_to(c->seg));
    }
    return out;
  };
  MillParams p = router_params();
  p.thickness_mm = 11.7;
  // The second of the two passes starts where the first ended and runs the same segments in
  // reverse, so the tool need not lift or travel back.
  EXPECT_EQ(ends(mill_sheet(contour_group(part_source, {0, 0}, {}, open), p).ops),
            (std::vector<P>{{50, 0}, {50, 20}, {50, 0}, {0, 0}}));
  // Both laps go round the same way. Reversing one would swap climb and conventional milling.
  const auto closed = ends(mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(20, 10)), p).ops);
  const std::vector<P> lap{{20, 0}, {20, 10}, {0, 10}, {0, 0}};
  ASSERT_EQ(closed.size(), 8u);
  EXPECT_EQ(std::vector<P>(closed.begin(), closed.begin() + 4), lap);
  EXPECT_EQ(std::vector<P>(closed.begin() + 4, closed.end()), lap);
}

TEST(PlanMilling, MarksEngravedOrDropped) {
  const std::vector<ToolpathOp> plan{Rapid{{5, 5}}, MarkOn{{5, 5}}, Cut{Line{{15, 5}}, 2000, CutKind::Mark},
                                     MarkOff{}, Rapid{{0, 0}}};
  MillParams p = router_params();
  // No engraving depth is set, so the whole stretch from MarkOn to MarkOff goes. The rapids on
  // either side stay, including the one that led to the mark.
  EXPECT_EQ(mill_sheet(plan, p).ops, (std::vector<ToolpathOp>{RapidZ{5}, Rapid{{5, 5}}, Rapid{{0, 0}}}));

  // 1.0 deep at 0.4 per pass needs 3 passes of a third each. The open mark is cut out, back and
  // out again without lifting, and keeps its planned feed of 2000.
  p.engrave_depth_mm = 1.0;
  p.step_down_mm = 0.4;
  const std::vector<ToolpathOp> want{RapidZ{5},
                                     Rapid{{5, 5}},
                                     MarkOn{{5, 5}},
                                     RapidZ{1},
                                     ZMove{-1.0 / 3, 300},
                                     Cut{Line{{15, 5}}, 2000, CutKind::Mark},
                                     ZMove{-2.0 / 3, 300},
                                     Cut{Line{{5, 5}}, 2000, CutKind::Mark},
                                     ZMove{-1.0, 300},
                                     Cut{Line{{15, 5}}, 2000, CutKind::Mark},
                                     MarkOff{},
                                     RapidZ{5},
                                     Rapid{{0, 0}}};
  EXPECT_EQ(mill_sheet(plan, p).ops, want);

  // Kept as specified: a MarkOn without its MarkOff drops the rest of the
  // plan when marks are not engraved.
  const std::vector<ToolpathOp> broken{Rapid{{5, 5}}, MarkOn{{5, 5}}, Cut{Line{{15, 5}}, 2000, CutKind::Mark},
                                       Rapid{{0, 0}}, Pierce{{0, 0}, part_source}, Cut{Line{{9, 0}}, 900, CutKind::Profile}};
  // The skipping ends only at a MarkOff, so the pierce and profile of the following contour are
  // lost too.
  EXPECT_EQ(mill_sheet(broken, router_params()).ops, (std::vector<ToolpathOp>{RapidZ{5}, Rapid{{5, 5}}}));
}

TEST(PlanMilling, EmptyProfilesOffcutsAndTabs) {
  MillParams p = router_params();
  // A profile of no length disappears with its pierce; the rapid stays.
  const std::vector<ToolpathOp> dot{Rapid{{3, 3}}, Pierce{{3, 3}, part_source}, Cut{Line{{3, 3}}, 900, CutKind::Profile},
                                    TorchOff{}};
  // The pierce has to go with its profile, or the tool would plunge where there is nothing to cut.
  EXPECT_EQ(mill_sheet(dot, p).ops, (std::vector<ToolpathOp>{RapidZ{5}, Rapid{{3, 3}}}));

  // Reliefs on a part's square, never on an offcut cut.
  p.dogbones = core::DogboneStyle::dogbone;
  const auto cut_count = [](const std::vector<ToolpathOp>& ops) {
    return std::count_if(ops.begin(), ops.end(), [](const ToolpathOp& op) { return std::holds_alternative<Cut>(op); });
  };
  // Each of the four corners adds two cuts, out and back, to the four sides: 12 per lap over 4
  // passes. The offcut contour keeps its 4 plain sides.
  EXPECT_EQ(cut_count(mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(20, 20)), p).ops), 4 * 12);
  EXPECT_EQ(cut_count(mill_sheet(contour_group({base::Uuid{}, no_part_contour_id}, {0, 0}, {}, contour_square(20, 20)), p).ops), 4 * 4);
  // The tab cases below need plain squares again, without relief cuts.
  p.dogbones.reset();

  // Tabs wanted but no room on a 10 mm square: counted once.
  p.tabs = core::Tabs{4, 3, 80, false};
  // The count is per contour and not per tab or pass: four tabs are asked for over four passes,
  // and the result is still 1.
  EXPECT_EQ(mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(10, 10)), p, true).tabs_left_out, 1u);
  // A contour that wants no tabs is not counted as having lost them.
  EXPECT_EQ(mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(10, 10)), p, false).tabs_left_out, 0u);

  // The 100 x 40 example: laps at -4.575, -9.15, -13.725 run straight; the
  // last lap at -18.3 rises over 4 tabs to -15.
  const auto tabbed = mill_sheet(contour_group(part_source, {0, 0}, {}, contour_square(100, 40)), p, true).ops;
  std::vector<double> tops;
  std::size_t last_lap = 0;
  for (std::size_t i = 0; i < tabbed.size(); ++i) {
    // The full-depth plunge marks the start of the last lap. Index 0 doubles as "not found", which
    // is why the check below asks for more than 0.
    if (tabbed[i] == ToolpathOp(ZMove{-18.3, 300})) last_lap = i;
  }
  ASSERT_GT(last_lap, 0u);
  for (std::size_t i = 0; i < tabbed.size(); ++i) {
    if (const auto* r = std::get_if<Ramp>(&tabbed[i])) {
      // The three laps above lie higher than the tab tops, so no Ramp may appear before the last
      // plunge.
      EXPECT_GT(i, last_lap);
      // Every tab has one Ramp ending on its top at -15 and another ending back at -18.3. Counting
      // only the first kind gives the number of tabs.
      if (std::abs(r->to_z + 15) < 1e-9) tops.push_back(r->to_z);
    }
  }
  EXPECT_EQ(tops.size(), 4u);
}

TEST(PlanMilling, FeatureStepsFirst) {
  const std::vector<ToolpathOp> features{Rapid{{1, 1}}, Pierce{{1, 1}, {base::Uuid{}, drill_contour_id}},
                                         ZMove{-2, 300}, RapidZ{5}};
  // Feature steps are passed through unchanged, between the first lift and the sheet plan. They
  // end with their own RapidZ to the safe height, so the plan's Rapid can follow directly.
  const auto got = mill_sheet({Rapid{{9, 9}}}, router_params(), false, features).ops;
  std::vector<ToolpathOp> want{RapidZ{5}};
  want.insert(want.end(), features.begin(), features.end());
  want.push_back(Rapid{{9, 9}});
  EXPECT_EQ(got, want);
}

TEST(RepeatLaserPasses, MarksOnlyInTheFirstPass) {
  const std::vector<ToolpathOp> plan{Rapid{{1, 1}}, MarkOn{{1, 1}}, Cut{Line{{2, 1}}, 500, CutKind::Mark}, MarkOff{},
                                     Rapid{{5, 5}}, Pierce{{5, 5}, part_source}, Cut{Line{{9, 5}}, 800, CutKind::Profile},
                                     TorchOff{}};
  // One pass or none returns the plan as it is, without a "Pass" comment.
  EXPECT_EQ(repeat_laser_passes(plan, 1), plan);
  EXPECT_EQ(repeat_laser_passes(plan, 0), plan);
  // Skips the four steps of the mark. Its Rapid goes as well, so later passes do not travel to a
  // mark they will not make.
  const std::vector<ToolpathOp> later(plan.begin() + 4, plan.end());
  std::vector<ToolpathOp> want{Comment{"Pass 1 of 3"}};
  want.insert(want.end(), plan.begin(), plan.end());
  want.push_back(Comment{"Pass 2 of 3"});
  want.insert(want.end(), later.begin(), later.end());
  want.push_back(Comment{"Pass 3 of 3"});
  want.insert(want.end(), later.begin(), later.end());
  EXPECT_EQ(repeat_laser_passes(plan, 3), want);

  // Without marks every pass is the same.
  EXPECT_EQ(repeat_laser_passes(later, 2),
            (std::vector<ToolpathOp>{Comment{"Pass 1 of 2"}, later[0], later[1], later[2], later[3],
                                     Comment{"Pass 2 of 2"}, later[0], later[1], later[2], later[3]}));

  // Kept as specified: a MarkOn without MarkOff loses the later steps in the
  // later passes.
  const std::vector<ToolpathOp> broken{Rapid{{5, 5}}, Pierce{{5, 5}, part_source}, TorchOff{}, Rapid{{1, 1}},
                                       MarkOn{{1, 1}}, Cut{Line{{2, 1}}, 500, CutKind::Mark}, Rapid{{7, 7}},
                                       Pierce{{7, 7}, part_source}, TorchOff{}};
  const auto out = repeat_laser_passes(broken, 2);
  // The first 11 steps are the two pass comments and the nine steps of the first pass. What
  // remains is the second pass, which ends before the Rapid that leads to the unclosed mark.
  EXPECT_EQ(std::vector<ToolpathOp>(out.begin() + 11, out.end()),
            (std::vector<ToolpathOp>{Rapid{{5, 5}}, Pierce{{5, 5}, part_source}, TorchOff{}}));
}

}  // namespace
}  // namespace torvane::cam
