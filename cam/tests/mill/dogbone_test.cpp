// Corner reliefs: lengths and directions of both styles, the turn and length
// limits, open and closed paths, short segments at corners, the drawn-vertex
// test of pockets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/mill/dogbone.hpp"

namespace torvane::cam {
namespace {

using core::DogboneStyle;

const ReliefTest relief_always = [](P, double) { return true; };

std::vector<Seg> relief_square(double w, double h) {
  return {Line{{w, 0}}, Line{{w, h}}, Line{{0, h}}, Line{{0, 0}}};
}

// The tips of the reliefs: the end of every segment followed by a segment
// that goes straight back to where it started.
std::vector<std::pair<P, P>> relief_tips(const std::vector<Seg>& segs, P start) {
  std::vector<std::pair<P, P>> out;
  P at = start;
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
    const P tip = seg_to(segs[i]);
    if (std::holds_alternative<Line>(segs[i]) && seg_to(segs[i + 1]) == at) {
      out.push_back({at, tip});
      at = seg_to(segs[i + 1]);
      ++i;
      continue;
    }
    at = tip;
  }
  return out;
}

TEST(AddDogbones, SquareDogbonesAlongOutwardDiagonals) {
  std::vector<P> asked;
  const ReliefTest record = [&](P p, double r) {
    EXPECT_EQ(r, 3.0);
    asked.push_back(p);
    return true;
  };
  const auto out = add_dogbones(relief_square(20, 20), {0, 0}, 3, DogboneStyle::dogbone, record);
  ASSERT_EQ(out.size(), 12u);
  const double j = 3 * (std::sqrt(2.0) - 1);
  const auto rel = relief_tips(out, {0, 0});
  ASSERT_EQ(rel.size(), 4u);
  const P corners[] = {{20, 0}, {20, 20}, {0, 20}, {0, 0}};
  const P outward[] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rel[i].first, corners[i]);
    EXPECT_NEAR(rel[i].second.x, corners[i].x + outward[i].x * j / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(rel[i].second.y, corners[i].y + outward[i].y * j / std::sqrt(2.0), 1e-12);
    // The drawn corner, r / cos 45 degrees out along the bisector.
    EXPECT_NEAR(asked[i].x, corners[i].x + 3 * outward[i].x, 1e-12);
    EXPECT_NEAR(asked[i].y, corners[i].y + 3 * outward[i].y, 1e-12);
  }
  // The closing corner's relief comes after the last side, so the path
  // still ends at its start.
  EXPECT_EQ(seg_to(out.back()), (P{0, 0}));
}

TEST(AddDogbones, TBonesFollowTheLongerSideOrTheTieRule) {
  for (const auto& [w, h] : {std::pair{20.0, 20.0}, std::pair{40.0, 20.0}}) {
    const auto rel = relief_tips(add_dogbones(relief_square(w, h), {0, 0}, 3, DogboneStyle::t_bone, relief_always), {0, 0});
    ASSERT_EQ(rel.size(), 4u) << w;
    for (const auto& [corner, tip] : rel) {
      EXPECT_NEAR(tip.y, corner.y, 1e-12) << w;
      EXPECT_NEAR(std::fabs(tip.x - corner.x), 3.0, 1e-12) << w;
      // Outwards: past the drawn corner's x, never back over the side.
      EXPECT_TRUE(corner.x == 0 ? tip.x < 0 : tip.x > w) << w;
    }
  }
  // Upright the rectangle's longer sides run along y, and so do its reliefs.
  const auto rel = relief_tips(add_dogbones(relief_square(20, 40), {0, 0}, 3, DogboneStyle::t_bone, relief_always), {0, 0});
  ASSERT_EQ(rel.size(), 4u);
  for (const auto& [corner, tip] : rel) EXPECT_NEAR(tip.x, corner.x, 1e-12);
}

// Two lines meeting at (10, 0), the second turned by `deg` to the left.
std::vector<Seg> relief_turn(double deg) {
  const double a = deg * std::numbers::pi / 180;
  return {Line{{10, 0}}, Line{{10 + 10 * std::cos(a), 10 * std::sin(a)}}};
}

TEST(AddDogbones, TurnAndLengthLimits) {
  const struct {
    double deg;
    DogboneStyle style;
    std::size_t reliefs;
  } cases[] = {
      {59, DogboneStyle::dogbone, 0}, {60, DogboneStyle::dogbone, 1}, {60, DogboneStyle::t_bone, 1},
      {90, DogboneStyle::t_bone, 1},  {140, DogboneStyle::dogbone, 1},
      {150, DogboneStyle::dogbone, 0},  // J = 2.86 r
      {130, DogboneStyle::t_bone, 0},   // J = 2.14 r
  };
  for (const auto& c : cases) {
    const auto out = add_dogbones(relief_turn(c.deg), {0, 0}, 3, c.style, relief_always);
    EXPECT_EQ(out.size(), 2 + 2 * c.reliefs) << c.deg;
  }
}

TEST(AddDogbones, OpenPathsShortSegmentsAndTheTest) {
  // An open U: corners between the sides only, none at the ends.
  const std::vector<Seg> u{Line{{10, 0}}, Line{{10, 10}}, Line{{0, 10}}};
  EXPECT_EQ(add_dogbones(u, {0, 0}, 3, DogboneStyle::dogbone, relief_always).size(), 7u);
  // A test that says no leaves the path as it is.
  const ReliefTest never = [](P, double) { return false; };
  EXPECT_EQ(add_dogbones(relief_square(20, 20), {0, 0}, 3, DogboneStyle::dogbone, never), relief_square(20, 20));
  // A zero-length segment at a corner is stepped over: the corner is
  // measured between the sides, and the relief follows the side.
  std::vector<Seg> with_dot = relief_square(20, 20);
  with_dot.insert(with_dot.begin() + 1, Line{{20, 0}});
  const auto out = add_dogbones(with_dot, {0, 0}, 3, DogboneStyle::dogbone, relief_always);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(seg_to(out[2]), (P{20, 0}));
  EXPECT_EQ(out[3], Seg(Line{{20, 0}}));
  // No segment longer than 1e-5: unchanged.
  const std::vector<Seg> dots{Line{{1e-6, 0}}, Line{{1e-6, 1e-6}}};
  EXPECT_EQ(add_dogbones(dots, {0, 0}, 3, DogboneStyle::dogbone, relief_always), dots);
}

TEST(AddDogbones, ArcsTurnAtTheirTangents) {
  // A quarter arc ending at (0, 10) heading -x, then a line straight
  // down: the tangent at the arc's end decides the turn (90 degrees).
  const std::vector<Seg> path{Arc{{0, 10}, {0, 0}, true}, Line{{0, 0}}};
  const auto out = add_dogbones(path, {10, 0}, 1, DogboneStyle::t_bone, relief_always);
  ASSERT_EQ(out.size(), 4u);
  // The arc's run is its own length (5 pi) against the line's 10: the
  // relief goes straight on along the arc's tangent (-x).
  EXPECT_NEAR(seg_to(out[1]).x, -1, 1e-12);
  EXPECT_NEAR(seg_to(out[1]).y, 10, 1e-12);
}

TEST(StraightRunLength, ParallelLinesAddUp) {
  // A side drawn as two collinear pieces counts as one long side.
  const std::vector<Seg> segs{Line{{5, 0}}, Line{{20, 0}}, Line{{20, 10}}, Line{{0, 10}}, Line{{0, 0}}};
  const std::vector<P> starts{{0, 0}, {5, 0}, {20, 0}, {20, 10}, {0, 10}};
  const std::vector<std::size_t> longs = long_segment_indices(segs, starts);
  ASSERT_EQ(longs.size(), 5u);
  EXPECT_DOUBLE_EQ(straight_run_length(segs, starts, longs, 1, true, true), 20);
  EXPECT_DOUBLE_EQ(straight_run_length(segs, starts, longs, 0, false, true), 20);
  EXPECT_DOUBLE_EQ(straight_run_length(segs, starts, longs, 2, true, true), 10);
}

TEST(CornerOnDrawnVertex, WithinFiveHundredthsOfOutlineOrIsland) {
  const kernel::Pline outline = kernel::pline_from_points(std::vector<P>{{0, 0}, {20, 0}, {20, 20}}, true);
  const std::vector<kernel::Pline> islands{kernel::pline_from_points(std::vector<P>{{5, 5}, {6, 5}, {6, 6}}, true)};
  EXPECT_TRUE(corner_on_drawn_vertex(outline, islands, {20.03, 0.035}));
  EXPECT_FALSE(corner_on_drawn_vertex(outline, islands, {20.04, 0.04}));
  EXPECT_TRUE(corner_on_drawn_vertex(outline, islands, {6, 6.05}));
  EXPECT_FALSE(corner_on_drawn_vertex(outline, islands, {10, 10}));
}

}  // namespace
}  // namespace torvane::cam
