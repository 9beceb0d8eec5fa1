#include "geometry/feature_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <span>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::Pline;
using kernel::PlineVertex;

using Fault = std::optional<PocketShapeFault>;
constexpr Fault none = std::nullopt;
constexpr Fault crosses = PocketShapeFault::EdgeCrossesItself;
constexpr Fault touch = PocketShapeFault::IslandsTouch;

Pline rect(double x0, double y0, double x1, double y1, bool ccw = true) {
  std::vector<PlineVertex> v{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  if (!ccw) std::swap(v[1], v[3]);
  return Pline{v, true};
}

// A circle as two half-circle arcs, starting at its lowest point.
Pline circle(double cx, double cy, double r, bool ccw = true) {
  const double b = ccw ? 1.0 : -1.0;
  return Pline{{{cx, cy - r, b}, {cx, cy + r, b}}, true};
}

const Pline outline = rect(0, 0, 100, 100);

Fault check(const Pline& outer, const std::vector<Pline>& islands) {
  std::vector<std::reference_wrapper<const Pline>> refs(islands.begin(), islands.end());
  return check_pocket_shape(outer, refs);
}

TEST(CheckPocketShape, SelfCrossingOfOutlineOrIslandComesFirst) {
  const Pline figure_eight{{{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, true};
  EXPECT_EQ(check(figure_eight, {}), crosses);
  // A bow-tie island that also crosses the outline still crosses itself first.
  const Pline bow_tie{{{-5, 40, 0}, {20, 60, 0}, {20, 40, 0}, {-5, 60, 0}}, true};
  EXPECT_EQ(check(outline, {rect(40, 40, 50, 50), bow_tie}), crosses);
  // A half circle beside the lines of its loop, and one that reaches across the first line.
  const Pline arc_beside_lines{{{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {5, 10, 1}, {5, 0.5, 0}}, true};
  EXPECT_EQ(check(arc_beside_lines, {}), none);
  const Pline arc_crosses_line{{{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {5, 10, 1}, {5, -2, 0}}, true};
  EXPECT_EQ(check(arc_crosses_line, {}), crosses);
}

TEST(CheckPocketShape, SoundShapesPass) {
  EXPECT_EQ(check(outline, {}), none);
  EXPECT_EQ(check(outline, {rect(10, 10, 20, 20, false), circle(50, 50, 10), rect(70, 70, 80, 80)}),
            none);
  // A vertex repeated within 1e-5 is a zero-length edge, not a self-touch.
  const Pline repeated{{{0, 0, 0}, {100, 0, 0}, {100, 5e-6, 0}, {100, 100, 0}, {0, 100, 0}}, true};
  const Pline island{{{10, 10, 0}, {20, 10, 0}, {20, 20, 0}, {20, 20 + 5e-6, 0}, {10, 20, 0}}, true};
  EXPECT_EQ(check(repeated, {island}), none);
  // Fewer than two vertices cannot cross.
  EXPECT_EQ(check(Pline{{{1, 1, 0}}, true}, {}), none);
}

TEST(CheckPocketShape, ClearanceOfAnIslandFromTheOutline) {
  for (double gap : {0.04, 0.06}) {
    const Fault expected = gap < 0.05 ? touch : none;
    // An island vertex near the outline's edge.
    EXPECT_EQ(check(outline, {rect(gap, 40, 20, 60)}), expected) << "island vertex " << gap;
    // An outline vertex near the middle of an island's edge, far from its vertices.
    const Pline notched{{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {51, 100, 0}, {50, 60 + gap, 0},
                         {49, 100, 0}, {0, 100, 0}},
                        true};
    EXPECT_EQ(check(notched, {rect(30, 40, 70, 60)}), expected) << "outline vertex " << gap;
    // The lowest point of a round island.
    EXPECT_EQ(check(outline, {circle(50, 10 + gap, 10)}), expected) << "arc " << gap;
  }
}

TEST(CheckPocketShape, IslandsOutsideOrAcrossTheOutlineTouch) {
  // First vertex outside, the rest of the island inside.
  EXPECT_EQ(check(outline, {Pline{{{-1, 50, 0}, {30, 40, 0}, {30, 60, 0}}, true}}), touch);
  // First vertex inside, an edge across the outline.
  EXPECT_EQ(check(outline, {Pline{{{30, 50, 0}, {120, 40, 0}, {120, 60, 0}}, true}}), touch);
  // Wholly outside.
  EXPECT_EQ(check(outline, {rect(200, 200, 210, 210)}), touch);
  // An open outline holds no island.
  Pline open = outline;
  open.closed = false;
  EXPECT_EQ(check(open, {rect(40, 40, 50, 50)}), touch);
}

TEST(CheckPocketShape, IslandsAgainstEachOther) {
  for (double gap : {0.04, 0.06}) {
    const Fault expected = gap < 0.05 ? touch : none;
    EXPECT_EQ(check(outline, {rect(10, 10, 20, 20), rect(20 + gap, 10, 30, 20)}), expected) << gap;
    EXPECT_EQ(check(outline, {circle(30, 50, 10), circle(50 + gap, 50, 10)}), expected) << gap;
    EXPECT_EQ(check(outline, {rect(10, 10, 20, 20), circle(15, 30 + gap, 10)}), expected) << gap;
  }
  // One island inside another, whichever comes first.
  const Pline big = rect(10, 10, 60, 60);
  const Pline small = circle(30, 30, 5);
  EXPECT_EQ(check(outline, {big, small}), touch);
  EXPECT_EQ(check(outline, {small, big}), touch);
  // Islands that cross each other.
  EXPECT_EQ(check(outline, {rect(10, 10, 30, 30), rect(20, 20, 40, 40)}), touch);
}

TEST(CheckPocketShape, IslandWithoutVerticesIsIgnored) {
  EXPECT_EQ(check(outline, {Pline{}}), none);
  EXPECT_EQ(check(outline, {rect(10, 10, 20, 20), Pline{}, rect(30, 30, 40, 40)}), none);
  EXPECT_EQ(check(outline, {Pline{}, rect(10, 10, 20, 20), rect(15, 15, 18, 18)}), touch);
}

TEST(CheckPocketShape, TakesTheIslandsOfAFeature) {
  const std::vector<Contour> islands{{1, rect(10, 10, 20, 20, false), ContourRole::Hole},
                                     {2, rect(20.04, 10, 30, 20, false), ContourRole::Hole}};
  EXPECT_EQ(check_pocket_shape(outline, islands), touch);
  EXPECT_EQ(check_pocket_shape(outline, std::span(islands).first(1)), none);
}

TEST(PlineAsCircle, RecognisesWholeCirclesOfArcs) {
  for (bool ccw : {true, false}) {
    const auto c = pline_as_circle(circle(3, 4, 2.5, ccw));
    ASSERT_TRUE(c) << ccw;
    EXPECT_NEAR(c->center.x, 3, 1e-12);
    EXPECT_NEAR(c->center.y, 4, 1e-12);
    EXPECT_NEAR(c->radius, 2.5, 1e-12);
  }
  const double q = std::tan(std::numbers::pi / 8);  // quarter turns
  const Pline quarters{{{1, 0, q}, {0, 1, q}, {-1, 0, q}, {0, -1, q}}, true};
  ASSERT_TRUE(pline_as_circle(quarters));
  EXPECT_NEAR(pline_as_circle(quarters)->radius, 1, 1e-12);
  // A second arc whose centre lies 5e-6 off the first's still makes a circle.
  EXPECT_TRUE(pline_as_circle(Pline{{{-1, 0, 1}, {1, 0, 1 - 5e-6}}, true}));
}

TEST(PlineAsCircle, RefusesOtherShapes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pline open = circle(0, 0, 1);
  open.closed = false;
  const struct {
    const char* what;
    Pline pl;
  } cases[] = {
      {"straight polygon", rect(0, 0, 10, 10)},
      {"open", open},
      {"one vertex", Pline{{{0, 0, 1}}, true}},
      {"one straight side", Pline{{{-1, 0, 1}, {1, 0, 0}}, true}},
      {"two radii", Pline{{{-1, 0, 1}, {1, 0, 0.5}}, true}},
      {"centre off by 2e-5", Pline{{{-1, 0, 1}, {1, 0, 1 - 2e-5}}, true}},
      {"arc of no chord", Pline{{{-1, 0, 1}, {1, 0, 1}, {1, 5e-6, 1}}, true}},
      {"bulge not a number", Pline{{{-1, 0, nan}, {1, 0, 1}}, true}},
  };
  for (const auto& c : cases) EXPECT_FALSE(pline_as_circle(c.pl)) << c.what;
}

TEST(PocketMessages, ExactSentences) {
  EXPECT_EQ(pocket_left_out_message("POCKET-3", PocketShapeFault::EdgeCrossesItself),
            "A pocket on layer POCKET-3 was left out: an edge on it crosses itself. Fix it in CAD "
            "and import again.");
  EXPECT_EQ(pocket_left_out_message("P", PocketShapeFault::IslandsTouch),
            "A pocket on layer P was left out: its islands touch each other or its edge, or stick "
            "out past it. Fix it in CAD and import again.");
  EXPECT_EQ(pocket_skipped_message("Pocket 2 of bracket"),
            "Pocket 2 of bracket has islands that touch each other or its edge, or an edge that "
            "crosses itself, so Torvane left it out. Fix it in CAD and import again.");
}

}  // namespace
}  // namespace torvane::geometry
