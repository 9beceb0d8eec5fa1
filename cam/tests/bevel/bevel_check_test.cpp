// The tilted-cut check: the beam followed through the levels of the sheet's
// cross-sections, its corner sweeps, merged spots and the planner's message.
#include <gtest/gtest.h>

#include <vector>

#include "cam/bevel/bevel_check.hpp"

namespace torvane::cam {
namespace {

BevelSetup check_setup() {
  BevelSetup s;
  s.thickness_mm = 10;
  s.pivot_height_mm = 5;
  return s;
}

DepthShape box_shape(double x0, double y0, double x1, double y1) {
  DepthShape s;
  s.outline = kernel::pline_from_points(std::vector<P>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
  s.extents = {{x0, y0}, {x1, y1}};
  return s;
}

// The same shapes at the levels 0, 5 and 10.
DepthSlices slices_of(std::vector<DepthShape> shapes) {
  return {{0, 5, 10}, {shapes, shapes, shapes}};
}

std::vector<ToolpathOp> tilted_run(double tilt, std::vector<Seg> segs, P from = {0, 0}) {
  std::vector<ToolpathOp> ops{Tilt{tilt, 0}, Rapid{from}, Pierce{from, {}}};
  for (const Seg& s : segs) ops.emplace_back(Cut{s, 1000, CutKind::Profile});
  ops.emplace_back(TorchOff{});
  return ops;
}

std::vector<P> check(const std::vector<ToolpathOp>& ops, const DepthSlices& slices, const BevelSetup& setup,
                     std::size_t* tests = nullptr) {
  return check_tilted_cuts(ops, {{0, 0}, 0, false}, slices, {setup, 1.5, 2000}, tests);
}

TEST(CheckTiltedCuts, UprightCutsNeverHit) {
  // The cut runs right along a part's edge with the head level.
  const DepthSlices slices = slices_of({box_shape(0, -20, 10, -0.1)});
  EXPECT_TRUE(check(tilted_run(0.005, {Line{{10, 0}}}), slices, check_setup()).empty());
}

TEST(CheckTiltedCuts, TheBeamReachesDeeperSideways) {
  // Tilt 30 to the right of +x: the beam's axis at the bottom lies
  // 15 tan 30 = 8.66 below the path, inside a strip from -9.5 to -8.
  const DepthSlices strip = slices_of({box_shape(-5, -9.5, 15, -8)});
  const auto spots = check(tilted_run(30, {Line{{10, 0}}}), strip, check_setup());
  ASSERT_EQ(spots.size(), 2u);  // 21 samples over 10 mm, merged 5 mm apart
  EXPECT_EQ(spots[0], (P{0, 0}));
  EXPECT_EQ(spots[1], (P{5.5, 0}));
  // At 20 it stays clear of the strip ... unless the table cuts 30 there.
  EXPECT_TRUE(check(tilted_run(20, {Line{{10, 0}}}), strip, check_setup()).empty());
  BevelSetup table = check_setup();
  table.rows = {{30, 20, 1.5, 1800, 0}};
  EXPECT_EQ(check(tilted_run(20, {Line{{10, 0}}}), strip, table).size(), 2u);
  // The other way round it leans left.
  EXPECT_TRUE(check(tilted_run(-30, {Line{{10, 0}}}), strip, check_setup()).empty());
}

TEST(CheckTiltedCuts, ATiltingCutIsTestedFromItsFirstSample) {
  // A part 0.5 mm left of the path: the level kerf (0.75) reaches it at the
  // start; leaning right it soon clears.
  const DepthSlices left = slices_of({box_shape(-5, 0.5, 15, 20)});
  const std::vector<ToolpathOp> ops{Rapid{{0, 0}}, Pierce{{0, 0}, {}},
                                    TiltCut{Line{{10, 0}}, 30, 1000, CutKind::LeadIn}, TorchOff{}};
  EXPECT_EQ(check(ops, left, check_setup()), (std::vector<P>{{0, 0}}));
}

TEST(CheckTiltedCuts, HitsWithinFiveMillimetresMerge) {
  const DepthSlices under = slices_of({box_shape(-50, -20, 50, -5)});
  const auto two_cuts = [&](double second_x) {
    std::vector<ToolpathOp> ops = tilted_run(30, {Line{{0.5, 0}}});
    for (const ToolpathOp& op : tilted_run(30, {Line{{second_x + 0.5, 0}}}, {second_x, 0})) ops.push_back(op);
    return check(ops, under, check_setup());
  };
  EXPECT_EQ(two_cuts(3).size(), 1u);
  EXPECT_EQ(two_cuts(6), (std::vector<P>{{0, 0}, {6, 0}}));
}

TEST(CheckTiltedCuts, CornersAreSweptWhileTheHeadTurnsTilted) {
  // No part near: every moment is measured at every level, 1 axis and 14
  // ellipse points (an axis of 0.75 / cos 30 needs 14).
  const DepthSlices far = slices_of({box_shape(500, 500, 510, 510)});
  std::size_t turned = 0;
  check(tilted_run(30, {Line{{10, 0}}, Line{{10, 10}}}), far, check_setup(), &turned);
  std::vector<ToolpathOp> broken = tilted_run(30, {Line{{10, 0}}});
  for (const ToolpathOp& op : tilted_run(30, {Line{{10, 10}}}, {10, 0})) broken.push_back(op);
  std::size_t apart = 0;
  check(broken, far, check_setup(), &apart);
  EXPECT_EQ(apart, 42u * 3 * 15);
  EXPECT_EQ(turned - apart, 17u * 3 * 15);  // K = 18 for 90 degrees
}

TEST(CheckTiltedCuts, DepthInsideShapes) {
  DepthShape ring = box_shape(0, 0, 20, 20);
  ring.holes.push_back(kernel::pline_from_points(std::vector<P>{{5, 5}, {5, 15}, {15, 15}, {15, 5}}, true));
  const DepthSlices s{{0}, {{ring, box_shape(18, 0, 40, 20)}}};
  EXPECT_EQ(depth_inside_shapes(s, 0, {10, 10}), 0);  // in the hole
  EXPECT_DOUBLE_EQ(depth_inside_shapes(s, 0, {2, 10}), 2);
  EXPECT_DOUBLE_EQ(depth_inside_shapes(s, 0, {19.5, 10}), 1.5);  // the deeper of the two overlapping shapes
  EXPECT_EQ(depth_inside_shapes(s, 0, {50, 10}), 0);
}

TEST(TiltedCutIssue, OneErrorAtTheFirstSpot) {
  EXPECT_FALSE(tilted_cut_issue({}));
  const std::string tail =
      " Move the parts farther apart, give the corner loops more room in Settings > Machine > Bevel Head, or change the "
      "bevel.";
  const auto one = tilted_cut_issue(std::vector<P>{{1, 2}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->message, "A tilted cut here would cut into a part." + tail);
  EXPECT_EQ(one->at, (P{1, 2}));
  EXPECT_EQ(one->severity, geometry::Severity::Error);
  EXPECT_EQ(one->code, geometry::IssueCode::Bevel);
  EXPECT_FALSE(one->part_id);
  EXPECT_EQ(tilted_cut_issue(std::vector<P>{{1, 2}, {9, 9}})->message,
            "A tilted cut here would cut into a part. It does in 1 other place too." + tail);
  EXPECT_EQ(tilted_cut_issue(std::vector<P>{{1, 2}, {9, 9}, {20, 20}})->message,
            "A tilted cut here would cut into a part. It does in 2 other places too." + tail);
}

}  // namespace
}  // namespace torvane::cam
