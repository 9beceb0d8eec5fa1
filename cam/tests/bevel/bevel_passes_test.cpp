// Pass settings from the bevel table, the torch paths of runs of sides and
// the segments of a polyline.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_passes.hpp"

namespace torvane::cam {
namespace {

// Follows the step from a loop's sides to torch paths: a side's faces and the setup give each pass
// its tilt, offset, kerf and feed, and a run of sides is then moved sideways by those offsets. The
// setup has no bevel table rows, so the expected values come straight from the angles and the
// plate. The cut direction decides to which side a path moves, and an arc with no radius left
// after the move ends the run with an error.
BevelSetup pass_setup() {
  BevelSetup s;
  s.thickness_mm = 10;
  s.pivot_height_mm = 5;
  return s;
}

BevelSide straight_side(P from, P to, geometry::BevelProfile faces = {}) {
  BevelSide s;
  s.faces = faces;
  s.path = kernel::pline_from_points(std::vector<P>{from, to}, false);
  s.passes = {PassFace::Top};
  return s;
}

TEST(PassSettings, SquareTopAndBottom) {
  const geometry::BevelProfile none;
  EXPECT_EQ(pass_settings(none, PassFace::Top, pass_setup(), 1.5, 2000), (PassSettings{0, 0, 0, 0.75, 1.5, 2000}));
  const geometry::BevelProfile faces{geometry::BevelBand{30, 10}, geometry::BevelBand{30, 4}};
  const double t = std::tan(std::numbers::pi / 6);
  const double c = std::cos(std::numbers::pi / 6);
  const PassSettings top = pass_settings(faces, PassFace::Top, pass_setup(), 1.5, 2000);
  EXPECT_EQ(top.tilt_deg, 30);
  EXPECT_EQ(top.sign, 1);
  EXPECT_EQ(top.kerf_mm, 1.5);
  EXPECT_DOUBLE_EQ(top.feed_mm_min, 2000 * c);
  // The tilted kerf is wider by 1 / cos, and the beam drifts sideways over the 5 mm to the pivot
  // and the 10 mm of plate: 0.866 - 0.577 * 15 = -7.79.
  EXPECT_DOUBLE_EQ(top.offset_mm, 0.75 / c - t * (5 + 10));
  const PassSettings bottom = pass_settings(faces, PassFace::Bottom, pass_setup(), 1.5, 2000);
  EXPECT_EQ(bottom.sign, -1);
  // The bottom pass leans the other way, so the drift is added. It counts down to where the 4 mm
  // band begins, 11 mm below the pivot: 0.866 + 0.577 * 11 = 7.22.
  EXPECT_DOUBLE_EQ(bottom.offset_mm, 0.75 / c + t * (5 + 10 - 4));
  EXPECT_EQ(pass_settings(faces, PassFace::Straight, pass_setup(), 1.5, 2000).sign, 0);
}

TEST(OffsetRunSides, DirectionsRunsAndTightArcs) {
  const std::vector<BevelSide> sides{straight_side({0, 0}, {10, 0}), straight_side({10, 0}, {10, 10}),
                                     straight_side({10, 10}, {0, 0})};
  const std::vector<PassSettings> passes = pass_cuts_for_run(sides, 0, 1, 0, pass_setup(), 1.5, 2000);
  const auto conv = offset_run_sides(sides, 0, 1, passes, core::CutDirection::Conventional);
  const auto climb = offset_run_sides(sides, 0, 1, passes, core::CutDirection::Climb);
  ASSERT_TRUE(conv && climb);
  // Conventional puts the path to the right of the side and Climb to the left, each by half the
  // kerf.
  EXPECT_DOUBLE_EQ((*conv)[0][0].from.y, -0.75);
  EXPECT_DOUBLE_EQ((*climb)[0][0].from.y, 0.75);

  // From the last side, two long: the last side, then side 0.
  const auto wrap = offset_run_sides(sides, 2, 2, pass_cuts_for_run(sides, 2, 2, 0, pass_setup(), 1.5, 2000),
                                     core::CutDirection::Climb);
  ASSERT_TRUE(wrap);
  ASSERT_EQ(wrap->size(), 2u);
  EXPECT_NEAR(seg_to((*wrap)[0].back().seg).x, 0, 1.5);
  // The result is in run order, so index 1 holds side 0.
  EXPECT_DOUBLE_EQ((*wrap)[1][0].from.y, 0.75);

  // One counter-clockwise arc of radius 2 about (0, 0): 2 in fails, 2 out
  // doubles the radius.
  BevelSide arc;
  // A bulge is the tangent of a quarter of the arc's angle, so tan(pi / 8) makes a 90 degree arc.
  arc.path = {{{2, 0, std::tan(std::numbers::pi / 8)}, {0, 2, 0}}, false};
  arc.passes = {PassFace::Straight};
  const std::vector<BevelSide> one{arc};
  // Climb moves the path towards the centre, and an offset of 2 takes the whole radius.
  const auto in = offset_run_sides(one, 0, 1, std::vector<PassSettings>{{0, 0, 0, 2, 4, 1000}}, core::CutDirection::Climb);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message,
            "An arc on this loop is too tight for its bevel in this plate. Make the bevel smaller or the arc larger.");
  const auto out = offset_run_sides(one, 0, 1, std::vector<PassSettings>{{0, 0, 0, 2, 4, 1000}},
                                    core::CutDirection::Conventional);
  ASSERT_TRUE(out);
  ASSERT_EQ((*out)[0].size(), 1u);
  const auto& a = std::get<Arc>((*out)[0][0].seg);
  EXPECT_NEAR(a.center.x, 0, 1e-9);
  EXPECT_NEAR(std::hypot((*out)[0][0].from.x, (*out)[0][0].from.y), 4, 1e-9);
}

TEST(PathSegments, ClosedOpenAndDegenerate) {
  const std::vector<P> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // A closed path has one more segment, from its last point back to the first. A segment of 1e-6
  // mm is left out.
  EXPECT_EQ(path_segments(kernel::pline_from_points(sq, true)).size(), 4u);
  EXPECT_EQ(path_segments(kernel::pline_from_points(sq, false)).size(), 3u);
  EXPECT_TRUE(path_segments(kernel::pline_from_points(std::vector<P>{{0, 0}, {1e-6, 0}}, false)).empty());
}

}  // namespace
}  // namespace torvane::cam
