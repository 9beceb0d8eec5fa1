// Pocket clearing: rings and their proof, the pass order with links and
// entries, ramps and plunges, the limits, and the split ring round islands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cam/mill/pocket.hpp"

namespace torvane::cam {
namespace {

kernel::Pline pocket_rect(double x0, double y0, double x1, double y1) {
  return kernel::pline_from_points(std::vector<P>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

MillParams pocket_mill(double tool, double step_down) {
  MillParams p;
  p.thickness_mm = 300;
  p.breakthrough_mm = 0.3;
  p.step_down_mm = step_down;
  p.plunge_mm_min = 200;
  p.safe_height_mm = 5;
  p.approach_height_mm = 1;
  p.tool_diameter_mm = tool;
  return p;
}

PlannedFeature pocket_feature(kernel::Pline outline, double depth, std::vector<kernel::Pline> islands = {}) {
  return {depth, std::move(outline), std::move(islands), geometry::FeatureKind::Pocket};
}

MillOps pocket_ops(const MillParams& p) {
  MillOps out;
  out.z = p.safe_height_mm;
  out.plunge_mm_min = p.plunge_mm_min;
  return out;
}

template <class T>
std::size_t count_ops(const std::vector<ToolpathOp>& ops) {
  std::size_t n = 0;
  for (const ToolpathOp& op : ops) n += std::holds_alternative<T>(op);
  return n;
}

TEST(PocketRings, SquareRingsAtTheStepover) {
  const auto rings = pocket_rings(pocket_feature(pocket_rect(0, 0, 20, 20), 2), pocket_mill(6, 2), {1000, 2.4, true}, 1);
  ASSERT_TRUE(rings);
  ASSERT_EQ(rings->size(), 3u);
  for (std::size_t l = 0; l < 3; ++l) {
    ASSERT_EQ((*rings)[l].size(), 1u);
    const auto box = kernel::pline_extents((*rings)[l][0]);
    const double d = 3 + 2.4 * static_cast<double>(l);
    EXPECT_NEAR(box->min.x, d, 1e-9);
    EXPECT_NEAR(box->max.y, 20 - d, 1e-9);
    // Climb keeps the wall's counter-clockwise sense.
    EXPECT_GT(kernel::pline_signed_area((*rings)[l][0]), 0);
  }
  const auto conventional = pocket_rings(pocket_feature(pocket_rect(0, 0, 20, 20), 2), pocket_mill(6, 2), {1000, 2.4, false}, 1);
  EXPECT_LT(kernel::pline_signed_area((*conventional)[0][0]), 0);
}

TEST(PlanPocket, OnePassEntersInsideAndLinksOutwards) {
  const MillParams p = pocket_mill(6, 2);
  MillOps out = pocket_ops(p);
  P at{0, 0};
  ASSERT_TRUE(plan_pocket(out, pocket_feature(pocket_rect(0, 0, 20, 20), 2), p, {1000, 2.4, true}, at));
  ASSERT_EQ(count_ops<Pierce>(out.ops), 1u);
  // Entry: no RapidZ (already safe), the rapid, the pierce at the innermost
  // ring, down to the approach height and plunged.
  ASSERT_GE(out.ops.size(), 5u);
  const P entry = std::get<Rapid>(out.ops[0]).to;
  EXPECT_NEAR(entry.x, 7.8, 1e-9);
  EXPECT_NEAR(entry.y, 7.8, 1e-9);
  EXPECT_EQ(out.ops[1], ToolpathOp(Pierce{entry, {base::Uuid{}, pocket_contour_id}}));
  EXPECT_EQ(out.ops[2], ToolpathOp(RapidZ{1}));
  EXPECT_EQ(out.ops[3], ToolpathOp(ZMove{0, 200}));
  EXPECT_EQ(out.ops[4], ToolpathOp(ZMove{-2, 200}));
  // Two straight links of one stepover, from ring to ring outwards; every
  // cut a pocket cut.
  std::size_t links = 0;
  P pos = entry;
  for (std::size_t i = 5; i < out.ops.size(); ++i) {
    const auto* cut = std::get_if<Cut>(&out.ops[i]);
    if (!cut) continue;
    EXPECT_EQ(cut->kind, CutKind::Pocket);
    const P to = seg_to(cut->seg);
    const auto wall = [](P q) { return std::min({q.x, q.y, 20 - q.x, 20 - q.y}); };
    if (std::fabs(wall(to) - wall(pos)) > 1e-9) {
      ++links;
      EXPECT_NEAR(wall(pos) - wall(to), 2.4, 1e-9);
    }
    pos = to;
  }
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(out.ops.back(), ToolpathOp(RapidZ{5}));
  EXPECT_NEAR(std::min(at.x, at.y), 3, 1e-9);  // on the wall ring
}

TEST(PlanPocket, SecondPassStartsAtTheWallRingWithoutRetract) {
  const MillParams p = pocket_mill(6, 2);
  MillOps out = pocket_ops(p);
  P at{0, 0};
  ASSERT_TRUE(plan_pocket(out, pocket_feature(pocket_rect(0, 0, 20, 20), 4), p, {1000, 2.4, true}, at));
  EXPECT_EQ(count_ops<Pierce>(out.ops), 1u);
  EXPECT_EQ(count_ops<RapidZ>(out.ops), 2u);  // to the approach height, and up at the end
  // The plunge to the second level comes straight after the first pass's
  // wall ring, with the tool still there.
  std::size_t second = 0;
  for (std::size_t i = 0; i < out.ops.size(); ++i) {
    if (out.ops[i] == ToolpathOp(ZMove{-4, 200})) second = i;
  }
  ASSERT_GT(second, 0u);
  const P before = seg_to(std::get<Cut>(out.ops[second - 1]).seg);
  EXPECT_NEAR(std::min(before.x, before.y), 3, 1e-9);
  EXPECT_TRUE(std::holds_alternative<Cut>(out.ops[second + 1]));
  EXPECT_EQ(count_ops<Rapid>(out.ops), 1u);
  // Inwards in the second pass: the pass ends at the innermost ring.
  EXPECT_NEAR(std::min(at.x, at.y), 7.8, 1e-9);
}

TEST(PlanPocket, RampsOrPlungesByLapCount) {
  MillParams p = pocket_mill(6, 3);
  p.ramp_angle_deg = 5;
  {
    // One ring, 10 x 5: a 30 mm loop; min(3, tan 5 * 30) per lap: 2 laps.
    MillOps out = pocket_ops(p);
    P at{0, 0};
    ASSERT_TRUE(plan_pocket(out, pocket_feature(pocket_rect(0, 0, 16, 11), 3), p, {1000, 3, true}, at));
    EXPECT_EQ(count_ops<Ramp>(out.ops), 8u);
    EXPECT_EQ(count_ops<ZMove>(out.ops), 1u);  // down to the top face only
    std::vector<double> lap_ends;
    std::size_t ramps = 0;
    for (const ToolpathOp& op : out.ops) {
      if (const auto* r = std::get_if<Ramp>(&op); r && ++ramps % 4 == 0) lap_ends.push_back(r->to_z);
    }
    ASSERT_EQ(lap_ends.size(), 2u);
    EXPECT_NEAR(lap_ends[0], -1.5, 1e-9);
    EXPECT_NEAR(lap_ends[1], -3, 1e-9);
  }
  {
    // A 0.5 mm loop would need 69 laps: plunged.
    MillOps out = pocket_ops(p);
    P at{0, 0};
    ASSERT_TRUE(plan_pocket(out, pocket_feature(pocket_rect(0, 0, 6.125, 6.125), 3), p, {1000, 3, true}, at));
    EXPECT_EQ(count_ops<Ramp>(out.ops), 0u);
    EXPECT_EQ(out.ops[4], ToolpathOp(ZMove{-3, 200}));
  }
}

TEST(PlanPocket, ProblemsWriteNothing) {
  const MillParams p = pocket_mill(6, 1);
  const struct {
    PlannedFeature feature;
    PocketPass pass;
    FeatureProblem want;
  } cases[] = {
      {pocket_feature(pocket_rect(0, 0, 5, 20), 1), {1000, 2.4, true}, FeatureProblem::NarrowerThanTool},
      {pocket_feature(pocket_rect(0, 0, 40, 20), 1, {pocket_rect(0, 5, 10, 10)}), {1000, 2.4, true}, FeatureProblem::BadShape},
      // 301 rings of one loop each over 200 passes: 60200 loop passes.
      {pocket_feature(pocket_rect(0, 0, 20, 20), 200), {1000, 0.0233, true}, FeatureProblem::TooBig},
  };
  for (const auto& c : cases) {
    MillOps out = pocket_ops(p);
    P at{1, 2};
    const auto done = plan_pocket(out, c.feature, p, c.pass, at);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.want);
    EXPECT_TRUE(out.ops.empty());
    EXPECT_EQ(at, (P{1, 2}));
  }
  EXPECT_EQ(pocket_rings(pocket_feature(pocket_rect(0, 0, 20, 20), 200), p, {1000, 0.0233, true}, 199)->size(), 301u);
}

TEST(PlanPocket, WallRingReliefsOnlyAtDrawnCorners) {
  MillParams p = pocket_mill(6, 2);
  p.dogbones = core::DogboneStyle::dogbone;
  const auto cuts = [&](const kernel::Pline& outline) {
    MillOps out = pocket_ops(p);
    P at{0, 0};
    EXPECT_TRUE(plan_pocket(out, pocket_feature(outline, 2), p, {1000, 2.4, true}, at));
    return count_ops<Cut>(out.ops);
  };
  MillParams plain = p;
  plain.dogbones.reset();
  MillOps out = pocket_ops(plain);
  P at{0, 0};
  ASSERT_TRUE(plan_pocket(out, pocket_feature(pocket_rect(0, 0, 20, 20), 2), plain, {1000, 2.4, true}, at));
  // Four reliefs on the wall ring, two cuts each; the inner rings get none.
  EXPECT_EQ(cuts(pocket_rect(0, 0, 20, 20)), count_ops<Cut>(out.ops) + 8);
}

TEST(PlanPocket, SplitRingEnteredNearestFirst) {
  // Two islands leave 4 mm above and below them: a 6 mm tool's wall ring
  // splits into three loops, entered left to right from the corner the tool
  // comes from. The middle loop lies within the link limit of the first, but
  // the straight link would pass under the island: it is pierced anew.
  const MillParams p = pocket_mill(6, 1);
  MillOps out = pocket_ops(p);
  P at{0, 0};
  const PlannedFeature f = pocket_feature(pocket_rect(0, 0, 60, 20), 1, {pocket_rect(10, 4, 14, 16), pocket_rect(40, 4, 44, 16)});
  ASSERT_TRUE(plan_pocket(out, f, p, {1000, 12, true}, at));
  std::vector<P> pierces;
  for (const ToolpathOp& op : out.ops) {
    if (const auto* pc = std::get_if<Pierce>(&op)) pierces.push_back(pc->at);
  }
  ASSERT_EQ(pierces.size(), 3u);
  EXPECT_EQ(pierces[0], (P{3, 3}));
  EXPECT_NEAR(pierces[1].x, 17, 0.2);
  EXPECT_NEAR(pierces[2].x, 47, 0.2);
  EXPECT_EQ(count_ops<Rapid>(out.ops), 3u);
}

}  // namespace
}  // namespace torvane::cam
