// Feature offsets: the work order, the drill table, peck heights, pass
// counts, engraving directions and the left-out list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cam/mill/features.hpp"

namespace torvane::cam {
namespace {

using geometry::FeatureKind;

// Corners run counter-clockwise from (x0, y0). The closed-loop engraving test relies on this
// order, both for its starting corner and for the sequence of cuts it expects.
kernel::Pline feature_rect(double x0, double y0, double x1, double y1) {
  return kernel::pline_from_points(std::vector<P>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// Two vertices with bulge 1 make a full circle. A bulge is the tangent of a quarter of the arc's
// angle, so 1 = tan 45 degrees is a half circle, and closing the path adds the second half.
kernel::Pline drill_circle(P c, double r) {
  return {{{c.x + r, c.y, 1}, {c.x - r, c.y, 1}}, true};
}

// The expected depths below follow from these values: a feature without a depth goes to 12 + 0.3 =
// 12.3, and a step-down of 2.5 cuts 2 deep in one pass and 6 deep in three.
MillParams feature_mill() {
  MillParams p;
  p.thickness_mm = 12;
  p.breakthrough_mm = 0.3;
  p.step_down_mm = 2.5;
  p.plunge_mm_min = 200;
  p.safe_height_mm = 5;
  p.approach_height_mm = 1;
  p.tool_diameter_mm = 6;
  return p;
}

PlannedFeature planned(FeatureKind kind, kernel::Pline outline, std::optional<double> depth) {
  return {depth, std::move(outline), {}, kind};
}

// The three trailing arguments stay fixed, so the cases differ only in their features and mill
// parameters.
FeatureOps plan_features(const std::vector<PlannedFeature>& f, const MillParams& p = feature_mill()) {
  return build_feature_offsets(f, p, 1000, 2.4, true);
}

// Each worked feature gives one Pierce, pecked holes included, so the list shows both the order of
// work and how many features were made.
std::vector<std::uint32_t> feature_pierce_ids(const std::vector<ToolpathOp>& ops) {
  std::vector<std::uint32_t> ids;
  for (const ToolpathOp& op : ops) {
    if (const auto* pc = std::get_if<Pierce>(&op)) ids.push_back(pc->source.contour_id);
  }
  return ids;
}

// The input lists the kinds in the opposite order to the expected one, and the pocket lies farther
// from the start than the engraving. Kind therefore outranks both list order and distance.
TEST(BuildFeatureOffsets, KindsInOrderNearestFirstEarlierOnTies) {
  const auto out = plan_features({planned(FeatureKind::Drill, drill_circle({50, 50}, 3), 2),
                         planned(FeatureKind::Engrave, kernel::pline_from_points(std::vector<P>{{0, 40}, {10, 40}}, false), 1),
                         planned(FeatureKind::Pocket, feature_rect(60, 0, 80, 20), 2)});
  EXPECT_TRUE(out.left_out.empty());
  EXPECT_EQ(feature_pierce_ids(out.ops), (std::vector<std::uint32_t>{pocket_contour_id, engrave_contour_id, drill_contour_id}));

  // Two drills whose centres lie 10 from the start either way: the earlier
  // first; then a third nearer to the second than the far one.
  const auto ties = plan_features({planned(FeatureKind::Drill, drill_circle({0, 10}, 3), 2),
                          planned(FeatureKind::Drill, drill_circle({10, 0}, 3), 2),
                          planned(FeatureKind::Drill, drill_circle({0, 30}, 3), 2),
                          planned(FeatureKind::Drill, drill_circle({10, 5}, 3), 2)});
  // From (0, 10) the centre (10, 5) is 11.2 away, (10, 0) is 14.1 and (0, 30) is 20, so the fourth
  // drill comes second. Nearness is judged again after each feature, from where the tool then
  // stands.
  std::vector<P> at;
  for (const ToolpathOp& op : ties.ops) {
    if (const auto* pc = std::get_if<Pierce>(&op)) at.push_back(pc->at);
  }
  EXPECT_EQ(at, (std::vector<P>{{0, 10}, {10, 5}, {10, 0}, {0, 30}}));
}

// The hole's diameter against the 6 mm tool picks one of three outcomes: left out when narrower,
// pecked when it fits closely, milled with Cuts when clearly wider. The limit between the last two
// lies somewhere between 1.5 % and 3 %.
TEST(BuildFeatureOffsets, DrillTable) {
  const struct {
    double diameter;
    std::optional<FeatureProblem> problem;
    bool pecked;
  } cases[] = {
      {6.0, std::nullopt, true},
      {5.998, FeatureProblem::NarrowerThanTool, false},
      {6.09, std::nullopt, true},      // 1.5 % wider
      {6.18, std::nullopt, false},     // 3 % wider: cleared as a pocket
  };
  for (const auto& c : cases) {
    const auto out = plan_features({planned(FeatureKind::Drill, drill_circle({20, 20}, c.diameter / 2), 2)});
    if (c.problem) {
      ASSERT_EQ(out.left_out.size(), 1u) << c.diameter;
      EXPECT_EQ(out.left_out[0], (LeftOutFeature{0, *c.problem}));
      EXPECT_TRUE(out.ops.empty());
      continue;
    }
    EXPECT_TRUE(out.left_out.empty()) << c.diameter;
    std::size_t cuts = 0;
    for (const ToolpathOp& op : out.ops) {
      if (const auto* cut = std::get_if<Cut>(&op)) {
        ++cuts;
        EXPECT_EQ(cut->kind, CutKind::Drill);
      }
    }
    // A pecked hole moves only in Z at its centre, so having no Cut at all is what tells it from a
    // hole cleared sideways.
    EXPECT_EQ(cuts > 0, !c.pecked) << c.diameter;
    EXPECT_EQ(feature_pierce_ids(out.ops), std::vector<std::uint32_t>{drill_contour_id}) << c.diameter;
  }
}

// The square is as wide as the tool, so only its shape can rule it out. The round drill after it
// is still made: one rejected feature does not stop the others.
TEST(BuildFeatureOffsets, DrillThatIsNotRoundIsListed) {
  const auto out = plan_features({planned(FeatureKind::Drill, feature_rect(0, 0, 6, 6), 2),
                         planned(FeatureKind::Drill, drill_circle({20, 20}, 3), 2)});
  EXPECT_EQ(out.left_out, (std::vector<LeftOutFeature>{{0, FeatureProblem::NotRound}}));
  EXPECT_EQ(feature_pierce_ids(out.ops).size(), 1u);
}

TEST(BuildFeatureOffsets, PecksWithClearAndSafeHeights) {
  // 6 deep at 2.5 per pass needs 3 pecks of 2. Between pecks the tool lifts only to the approach
  // height of 1; the safe height of 5 comes once, after the last peck.
  const auto out = plan_features({planned(FeatureKind::Drill, drill_circle({20, 20}, 3), 6)});
  const std::vector<ToolpathOp> want{
      Rapid{{20, 20}}, Pierce{{20, 20}, {base::Uuid{}, drill_contour_id}}, RapidZ{1}, ZMove{-2, 200},
      RapidZ{1},       ZMove{-4, 200},                                     RapidZ{1}, ZMove{-6, 200},
      RapidZ{5}};
  EXPECT_EQ(out.ops, want);

  // Clear height equal to the safe height: no second RapidZ after the rapid.
  MillParams low = feature_mill();
  low.safe_height_mm = 0.5;
  low.approach_height_mm = 0.5;
  const auto flat = plan_features({planned(FeatureKind::Drill, drill_circle({20, 20}, 3), 2)}, low);
  EXPECT_EQ(flat.ops, (std::vector<ToolpathOp>{Rapid{{20, 20}}, Pierce{{20, 20}, {base::Uuid{}, drill_contour_id}},
                                               ZMove{-2, 200}, RapidZ{0.5}}));
}

TEST(BuildFeatureOffsets, PassCounts) {
  // ZMove is the fed descent and RapidZ the lift, so collecting only ZMoves gives one depth per
  // pass.
  const auto zmoves = [](const FeatureOps& out) {
    std::vector<double> z;
    for (const ToolpathOp& op : out.ops) {
      if (const auto* m = std::get_if<ZMove>(&op)) z.push_back(m->to_z);
    }
    return z;
  };
  // No depth: through the stock and the breakthrough.
  EXPECT_EQ(zmoves(plan_features({planned(FeatureKind::Drill, drill_circle({0, 0}, 3), std::nullopt)})).back(), -12.3);
  // A step-down above the depth: one pass.
  EXPECT_EQ(zmoves(plan_features({planned(FeatureKind::Drill, drill_circle({0, 0}, 3), 1)})), std::vector<double>{-1});
  // More than 500 passes needed: 500 equal ones.
  MillParams fine = feature_mill();
  // 10 deep at 0.01 would take 1000 passes. The limit of 500 wins over the step-down, so each pass
  // goes 0.02 deep, twice what was asked.
  fine.step_down_mm = 0.01;
  const auto z = zmoves(plan_features({planned(FeatureKind::Drill, drill_circle({0, 0}, 3), 10)}, fine));
  ASSERT_EQ(z.size(), 500u);
  EXPECT_EQ(z.front(), -10.0 / 500);
  EXPECT_EQ(z.back(), -10);
}

// 7 deep at 2.5 per pass gives 3 passes. An odd count leaves the tool at the far end of the line,
// an even one would bring it back to where it began, and the choice of the next start depends on
// this.
TEST(BuildFeatureOffsets, EngravingRunsBackAndForth) {
  // An open line whose end is nearer: cut from (0, 0) out to (10, 0), back
  // and out again in 3 passes; the next feature is reached from (10, 0).
  const auto out = plan_features({planned(FeatureKind::Engrave, kernel::pline_from_points(std::vector<P>{{10, 0}, {0, 0}}, false), 7),
                         planned(FeatureKind::Engrave, kernel::pline_from_points(std::vector<P>{{0, 12}, {0, 20}}, false), 0.5)});
  std::vector<P> ends;
  for (const ToolpathOp& op : out.ops) {
    if (const auto* cut = std::get_if<Cut>(&op)) {
      EXPECT_EQ(cut->kind, CutKind::Engrave);
      ends.push_back(seg_to(cut->seg));
    }
  }
  EXPECT_EQ(ends, (std::vector<P>{{10, 0}, {0, 0}, {10, 0}, {0, 20}}));
  // The last feature is a single pass of six steps: Rapid, Pierce, RapidZ, ZMove, Cut, RapidZ.
  // Counting six back from the end therefore finds its Rapid.
  EXPECT_EQ(std::get<Rapid>(out.ops[out.ops.size() - 6]).to, (P{0, 12}));
  EXPECT_EQ(std::get<Rapid>(out.ops[0]).to, (P{0, 0}));
  // A closed loop starts at its point nearest the previous feature and runs
  // the same way every pass.
  const auto loop = plan_features({planned(FeatureKind::Engrave, feature_rect(10, 10, 20, 20), 2)});
  // 2 deep is a single pass, so the four cuts below are the whole loop, and the last one closes it
  // at this starting corner.
  EXPECT_EQ(std::get<Rapid>(loop.ops[0]).to, (P{10, 10}));
  std::vector<P> corners;
  for (const ToolpathOp& op : loop.ops) {
    if (const auto* cut = std::get_if<Cut>(&op)) corners.push_back(seg_to(cut->seg));
  }
  EXPECT_EQ(corners, (std::vector<P>{{20, 10}, {20, 20}, {10, 20}, {10, 10}}));
}

TEST(BuildFeatureOffsets, EmptyListGivesNothing) {
  const auto out = plan_features({});
  EXPECT_TRUE(out.ops.empty());
  EXPECT_TRUE(out.left_out.empty());
}

}  // namespace
}  // namespace torvane::cam
