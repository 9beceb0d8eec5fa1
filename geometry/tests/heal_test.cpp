/*
 * Feeds polylines to heal_geometry and compares the loops, open chains and duplicate count that
 * come back, then tests same_shape and shape_samples on their own. The expected results show
 * healing as a chain of steps: unusable input is dropped, repeated vertices are merged, nearly
 * closed paths are closed, loose paths are joined into loops, and one loop is kept from each set
 * of equal outlines. Order matters, since loops closed in cleaning come before loops joined from
 * loose paths. The small builders make both inputs and expected values.
 */
#include "geometry/heal.hpp"

#include <gtest/gtest.h>

#include "geometry/tests/loop_print.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

// The closing side runs from the last vertex back to the first, so callers leave out a repeated
// first vertex. The last vertex's bulge shapes that side.
Pline closed_of(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }
Pline open_of(std::vector<PlineVertex> v) { return Pline{std::move(v), false}; }

// Counter-clockwise from the lower-left corner.
Pline rect(double x0, double y0, double x1, double y1) {
  return closed_of({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
}

// Two half circles, counter-clockwise, starting at the leftmost point.
Pline circle(double cx, double cy, double r) { return closed_of({{cx - r, cy, 1}, {cx + r, cy, 1}}); }

// Copies the end points before pl is moved into the result, since its vertices can't be relied on
// after the move. The path needs at least one vertex.
OpenChain chain_of(Pline pl) {
  const P start = kernel::vertex_point(pl.vertices.front());
  const P end = kernel::vertex_point(pl.vertices.back());
  return OpenChain{std::move(pl), start, end};
}

struct HealCase {
  std::string name;
  std::vector<Pline> input;
  // Rows give the loops and then the open chains. The duplicate count is not compared in this
  // table; a later test covers it.
  HealedGeometry expected;
};

TEST(HealGeometry, CleansDuplicatesClosesAndDrops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A bulge is the tangent of a quarter of the sweep, so halving the sweep turns 2 into h with 2h
  // / (1 - h²) = 2, about 0.618. The split point lies 2 times half the chord from the chord: for a
  // chord of 10 that is 10, hence (5, -10).
  const double half = 2.0 / (std::sqrt(5.0) + 1.0);  // half the sweep of bulge 2
  const Pline square = rect(0, 0, 10, 10);
  const Pline cw_from_lower_left = closed_of({{0, 0, 0}, {0, 5, 0}, {8, 5, 0}, {8, 0, 0}});
  const Pline ccw_from_upper_right = closed_of({{8, 5, 0}, {0, 5, 0}, {0, 0, 0}, {8, 0, 0}});
  const Pline line = open_of({{0, 0, 0}, {10, 0, 0}});
  const Pline line_back = open_of({{10, 0, 0}, {0, 0, 0}});
  // The path returns down the left side and stops end_gap above its start, so end_gap is the whole
  // distance between its ends. The rows at 0.02 and 0.03 bracket the closing tolerance.
  const auto open_rect = [](double end_gap) {
    return open_of({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, end_gap, 0}});
  };

  // Merging (10, 0) with bulge 0.1 and (10.01, 0) with 0.2 keeps the first position but the bulge
  // 0.2, because that one shapes the side that remains. Loose ends at (10, 0) and (10, 0.01) meet
  // halfway at (10, 0.005). In the last row the square is drawn last yet is the loop that stays,
  // since it was already closed when the loose sides were joined.
  const std::vector<HealCase> cases{
      {"empty input", {}, {}},
      {"circle drawn twice", {circle(5, 5, 2), circle(5, 5, 2)}, {{circle(5, 5, 2)}, {}}},
      {"rectangle cw and ccw from other corners keeps the first",
       {cw_from_lower_left, ccw_from_upper_right},
       {{cw_from_lower_left}, {}}},
      {"shifted copy across a grid cell edge is still a duplicate",
       {rect(0.024, 0, 10, 10), rect(0.026, 0, 10, 10)},
       {{rect(0.024, 0, 10, 10)}, {}}},
      {"copy 0.03 away is not a duplicate",
       {rect(0, 0, 10, 10), rect(0.03, 0, 10.03, 10)},
       {{rect(0, 0, 10, 10), rect(0.03, 0, 10.03, 10)}, {}}},
      {"same outline with an extra vertex is one loop",
       {square, closed_of({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})},
       {{square}, {}}},
      {"line drawn both ways", {line, line_back}, {{}, {chain_of(line)}}},
      {"open rectangle with ends 0.02 apart closes",
       {open_rect(0.02)},
       {{closed_of({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}})}, {}}},
      {"open rectangle with ends 0.03 apart stays open", {open_rect(0.03)}, {{}, {chain_of(open_rect(0.03))}}},
      {"0.02 mm open polyline is dropped", {open_of({{0, 0, 0}, {0.01, 0, 0}, {0.02, 0, 0}})}, {}},
      {"one-vertex polylines are dropped", {open_of({{1, 1, 0}}), closed_of({{1, 1, 0}})}, {}},
      {"straight two-vertex loop is a sliver", {closed_of({{0, 0, 0}, {10, 0, 0}})}, {}},
      {"two half circles of radius 1 stay", {circle(0, 0, 1)}, {{circle(0, 0, 1)}, {}}},
      {"NaN bulge drops the whole polyline",
       {closed_of({{0, 0, 0}, {10, 0, nan}, {10, 10, 0}, {0, 10, 0}}), square},
       {{square}, {}}},
      {"infinite coordinate drops the polyline",
       {open_of({{0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}})},
       {}},
      {"repeated vertex keeps the first position and the later bulge",
       {closed_of({{0, 0, 0}, {10, 0, 0.1}, {10.01, 0, 0.2}, {10, 10, 0}, {0, 10, 0}})},
       {{closed_of({{0, 0, 0}, {10, 0, 0.2}, {10, 10, 0}, {0, 10, 0}})}, {}}},
      {"closed loop whose last vertex repeats the first",
       {closed_of({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0.01, 0}})},
       {{square}, {}}},
      {"bulge 2 is split before repeated vertices go",
       {closed_of({{0, 0, 2}, {10, 0, 0}, {10, 0, 0}})},
       {{closed_of({{0, 0, half}, {5, -10, half}, {10, 0, 0}})}, {}}},
      {"loose sides join after the loops closed in cleaning",
       {line, open_of({{10, 0.01, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0.01, 0}}), rect(20, 0, 30, 10)},
       {{rect(20, 0, 30, 10), closed_of({{0, 0.005, 0}, {10, 0.005, 0}, {10, 10, 0}, {0, 10, 0}})}, {}}},
      {"loose sides that join into the twin of a closed loop are one loop with it",
       {line, open_of({{10, 0.01, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0.01, 0}}), square},
       {{square}, {}}},
  };
  for (const HealCase& c : cases) {
    const HealedGeometry got = heal_geometry(c.input);
    EXPECT_EQ(got.loops, c.expected.loops) << c.name;
    EXPECT_EQ(got.open_chains, c.expected.open_chains) << c.name;
  }
}

TEST(HealGeometry, EveryShiftedCopyFindsItsOriginalAmongCloseNeighbours) {
  // Circles 0.05 apart (two cells) and then each one again 0.01 off: every
  // second copy is a duplicate of its own circle and of no other.
  std::vector<Pline> in;
  for (int k = 0; k < 50; ++k) in.push_back(circle(k * 0.05, 0, 3));
  // Each copy is about 0.014 from its own circle but at least 0.04 from any other original, so it
  // has exactly one match within the tolerance.
  for (int k = 0; k < 50; ++k) in.push_back(circle(k * 0.05 + 0.01, 0.01, 3));
  const HealedGeometry got = heal_geometry(in);
  // The loop below indexes up to 49, so a wrong count has to stop the test first.
  ASSERT_EQ(got.loops.size(), 50u);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(got.loops[k], circle(k * 0.05, 0, 3)) << k;
}

// Outlines that share a key cell and a vertex count but not their box are
// told apart by the box alone; a copy within the tolerance everywhere, its
// box too, is still found, from another start and backwards.
TEST(HealGeometry, SameCellOutlinesOfOtherSizesStay) {
  std::vector<Pline> in;
  // Widths grow by 0.03, just over the tolerance, so neighbouring outlines must not be merged
  // although three of their four box sides are equal.
  for (int k = 0; k < 40; ++k) in.push_back(rect(0, 0, 10 + 0.03 * k, 10));
  // Matches the outline for k = 7, width 10.21, starting from its upper right corner. The corners
  // are off by about 0.021, 0.02, 0.01 and 0.02, while the lower right one is 0.03 in x from the
  // next wider outline.
  Pline copy = closed_of({{10.015 + 0.03 * 7, 10.015, 0}, {0.02, 10, 0}, {0, 0.01, 0}, {10 + 0.03 * 7, -0.02, 0}});
  in.push_back(copy);
  // The list already holds its own copy, so inverting this one adds a second duplicate that runs
  // the other way.
  kernel::pline_invert(copy);
  in.push_back(copy);
  const HealedGeometry got = heal_geometry(in);
  ASSERT_EQ(got.loops.size(), 40u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(got.loops[k], rect(0, 0, 10 + 0.03 * k, 10)) << k;
}

// n points on a circle from angle `start`, counter-clockwise.
std::vector<P> ring_points(P c, double r, int n, double start = 0) {
  std::vector<P> out;
  for (int k = 0; k < n; ++k) {
    // k stops at n - 1, so the ring doesn't repeat its first point; users of the ring close it
    // themselves.
    const double a = start + 2.0 * std::numbers::pi * k / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return out;
}

// One two-vertex path per side of the closed ring.
std::vector<Pline> sides_of(const std::vector<P>& ring) {
  std::vector<Pline> out;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    // The remainder makes the last side end at the first point. Neighbouring sides share identical
    // end coordinates, so joining them has no gap to bridge.
    const P a = ring[k], b = ring[(k + 1) % ring.size()];
    out.push_back(open_of({{a.x, a.y, 0}, {b.x, b.y, 0}}));
  }
  return out;
}

Pline polygon(const std::vector<P>& ring) { return kernel::pline_from_points(ring, true); }

// Keeps a ahead of b, which matters where a test asks which of two equal outlines stays.
std::vector<Pline> joined(std::vector<Pline> a, const std::vector<Pline>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Equal outlines here may have different vertices, so they have to be matched by where they run,
// not corner by corner.
TEST(HealGeometry, OutlinesDrawnTwiceInOtherFormsAreOne) {
  const Pline hole = circle(50, 50, 10);
  const std::vector<P> corners{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    std::string name;
    std::vector<Pline> input;
    std::size_t loops;
    // Counts dropped outlines, not input paths: 72 lines that join into one ring add 1, and three
    // equal circles leave 1 loop and 2 duplicates.
    std::size_t duplicates;
  };
  // A chord of a 72-sided ring strays from its circle by r(1 - cos 2.5°): about 0.0095 at radius
  // 10, which counts as the same outline, but about 0.095 at radius 100, which doesn't. The turn
  // of 0.0436 radians is half of the 5° step, so the twin's corners fall midway between those of
  // the unturned ring.
  const std::vector<Case> cases{
      {"a polyline and lines on its corners", joined({polygon(corners)}, sides_of(corners)), 1, 1},
      {"lines on the corners first, drawn backwards",
       joined(sides_of({{0, 0}, {0, 100}, {100, 100}, {100, 0}}), {polygon(corners)}), 1, 1},
      {"a circle and 72 lines on it", joined({hole}, sides_of(ring_points({50, 50}, 10, 72))), 1, 1},
      {"a circle and a 72-vertex polyline on it", {hole, polygon(ring_points({50, 50}, 10, 72))}, 1, 1},
      {"rings of 72 and 64 lines on one circle",
       joined(sides_of(ring_points({50, 50}, 10, 72)), sides_of(ring_points({50, 50}, 10, 64))), 1, 1},
      {"a flattened twin turned half a step", {hole, polygon(ring_points({50, 50}, 10, 72, 0.0436))}, 1, 1},
      {"the same circle drawn twice", {hole, hole}, 1, 1},
      {"the same circle three times, once as lines",
       joined({hole, hole}, sides_of(ring_points({50, 50}, 10, 72))), 1, 2},
      // Different outlines that merely touch or lie close stay.
      {"two squares sharing a side", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}, 2, 0},
      {"a square and the circle touching it inside", {rect(0, 0, 20, 20), circle(10, 10, 10)}, 2, 0},
      {"a square and a square with a notch",
       {rect(0, 0, 10, 10), polygon({{0, 0}, {4, 0}, {4, 1}, {6, 1}, {6, 0}, {10, 0}, {10, 10}, {0, 10}})},
       2,
       0},
      {"an L and its mirror image in the same box, of the same area",
       {polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}),
        polygon({{10, 0}, {10, 10}, {8, 10}, {8, 2}, {0, 2}, {0, 0}})},
       2,
       0},
      {"a plate and one 0.03 mm wider", {rect(0, 0, 100, 100), rect(0, 0, 100.03, 100)}, 2, 0},
      {"a 72-gon too coarse for its circle", {circle(0, 0, 100), polygon(ring_points({0, 0}, 100, 72))}, 2, 0},
  };
  for (const Case& c : cases) {
    const HealedGeometry got = heal_geometry(c.input);
    EXPECT_EQ(got.loops.size(), c.loops) << c.name;
    EXPECT_EQ(got.duplicate_loops, c.duplicates) << c.name;
    // A side left over from a ring would show up here even if the loop count happened to be right.
    EXPECT_TRUE(got.open_chains.empty()) << c.name;
  }
  // A twin 0.015 mm off in x and y is found wherever the two fall among the
  // cells of the search, across their edges too.
  for (int k = 0; k < 16; ++k) {
    // Sixteen steps of 0.007 move the pair by 0.105 in all, so that it meets cell edges at
    // different places while the offset between the two stays the same.
    const double x = 40.0 + 0.007 * k;
    const Pline c = circle(x + 10, 50, 10);
    const HealedGeometry got =
        heal_geometry({c, polygon(ring_points({x + 10 + 0.015, 50 + 0.015}, 10, 72))});
    EXPECT_EQ(got.loops.size(), 1u) << k;
  }
  // The loop drawn first stays: the true circle, not its twin of lines.
  const HealedGeometry kept = heal_geometry(joined({hole}, sides_of(ring_points({50, 50}, 10, 72))));
  ASSERT_EQ(kept.loops.size(), 1u);
  EXPECT_EQ(kept.loops[0], hole);
}

TEST(SameShape, StartOffsetsAndReversal) {
  const Pline k = closed_of({{0, 0, 0.2}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  // Inverting reverses the order and flips the sign of each bulge, so a backwards match has to
  // compare bulges with opposite signs.
  Pline reversed = k;
  kernel::pline_invert(reversed);
  // Starts two vertices later. The 0.2 travels with the vertex at (0, 0), because a bulge belongs
  // to the side that leaves its vertex.
  const Pline rotated = closed_of({{10, 10, 0}, {0, 10, 0}, {0, 0, 0.2}, {10, 0, 0}});
  EXPECT_TRUE(same_shape(k, rotated, true));
  EXPECT_TRUE(same_shape(k, reversed, true));
  // The same corners with the arc on the other side are another shape.
  EXPECT_FALSE(same_shape(k, closed_of({{0, 0, -0.2}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}), true));

  // Run backwards, the arc between 5 and 10 leaves from the vertex at 10 with bulge -0.5, so the
  // bulge changes vertex as well as sign.
  const Pline a = open_of({{0, 0, 0}, {5, 0, 0.5}, {10, 0, 0}});
  Pline a_back = a;
  kernel::pline_invert(a_back);
  EXPECT_TRUE(same_shape(a, a_back, false));
  // An open path is never matched from another starting vertex.
  EXPECT_FALSE(same_shape(a, open_of({{5, 0, 0.5}, {10, 0, 0}, {0, 0, 0}}), false));
}

TEST(ShapeSamples, VerticesAndMidpointsInTravelOrder) {
  // An open path of 2 sides gives 5 points: its 3 vertices and a midpoint for each side. The arc
  // from (2, 0) to (4, 0) with bulge 1 is a half circle of radius 1 to the right of travel, so its
  // midpoint is (3, -1) on the arc, not (3, 0) on the chord.
  EXPECT_EQ(shape_samples(open_of({{0, 0, 0}, {2, 0, 1}, {4, 0, 0}})),
            (std::vector<P>{{0, 0}, {1, 0}, {2, 0}, {3, -1}, {4, 0}}));
  // A closed loop also samples its closing side but doesn't repeat the first vertex, so two
  // vertices give 4 points.
  EXPECT_EQ(shape_samples(circle(0, 0, 1)), (std::vector<P>{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}));
  // A single vertex has no side, and the result is empty instead of that one point.
  EXPECT_TRUE(shape_samples(open_of({{1, 1, 0}})).empty());
}

}  // namespace
}  // namespace torvane::geometry
