#include "geometry/heal.hpp"

#include <gtest/gtest.h>

#include "geometry/tests/loop_print.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

Pline closed_of(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }
Pline open_of(std::vector<PlineVertex> v) { return Pline{std::move(v), false}; }

// Counter-clockwise from the lower-left corner.
Pline rect(double x0, double y0, double x1, double y1) {
  return closed_of({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
}

// Two half circles, counter-clockwise, starting at the leftmost point.
Pline circle(double cx, double cy, double r) { return closed_of({{cx - r, cy, 1}, {cx + r, cy, 1}}); }

OpenChain chain_of(Pline pl) {
  const P start = kernel::vertex_point(pl.vertices.front());
  const P end = kernel::vertex_point(pl.vertices.back());
  return OpenChain{std::move(pl), start, end};
}

struct HealCase {
  std::string name;
  std::vector<Pline> input;
  HealedGeometry expected;
};

TEST(HealGeometry, CleansDuplicatesClosesAndDrops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double half = 2.0 / (std::sqrt(5.0) + 1.0);  // half the sweep of bulge 2
  const Pline square = rect(0, 0, 10, 10);
  const Pline cw_from_lower_left = closed_of({{0, 0, 0}, {0, 5, 0}, {8, 5, 0}, {8, 0, 0}});
  const Pline ccw_from_upper_right = closed_of({{8, 5, 0}, {0, 5, 0}, {0, 0, 0}, {8, 0, 0}});
  const Pline line = open_of({{0, 0, 0}, {10, 0, 0}});
  const Pline line_back = open_of({{10, 0, 0}, {0, 0, 0}});
  const auto open_rect = [](double end_gap) {
    return open_of({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, end_gap, 0}});
  };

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
      {"same outline with an extra vertex is kept",
       {square, closed_of({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})},
       {{square, closed_of({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})}, {}}},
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
       {line, open_of({{10, 0.01, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0.01, 0}}), square},
       {{square, closed_of({{0, 0.005, 0}, {10, 0.005, 0}, {10, 10, 0}, {0, 10, 0}})}, {}}},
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
  for (int k = 0; k < 50; ++k) in.push_back(circle(k * 0.05 + 0.01, 0.01, 3));
  const HealedGeometry got = heal_geometry(in);
  ASSERT_EQ(got.loops.size(), 50u);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(got.loops[k], circle(k * 0.05, 0, 3)) << k;
}

// Outlines that share a key cell and a vertex count but not their box are
// told apart by the box alone; a copy within the tolerance everywhere, its
// box too, is still found, from another start and backwards.
TEST(HealGeometry, SameCellOutlinesOfOtherSizesStay) {
  std::vector<Pline> in;
  for (int k = 0; k < 40; ++k) in.push_back(rect(0, 0, 10 + 0.03 * k, 10));
  Pline copy = closed_of({{10.015 + 0.03 * 7, 10.015, 0}, {0.02, 10, 0}, {0, 0.01, 0}, {10 + 0.03 * 7, -0.02, 0}});
  in.push_back(copy);
  kernel::pline_invert(copy);
  in.push_back(copy);
  const HealedGeometry got = heal_geometry(in);
  ASSERT_EQ(got.loops.size(), 40u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(got.loops[k], rect(0, 0, 10 + 0.03 * k, 10)) << k;
}

TEST(SameShape, StartOffsetsAndReversal) {
  const Pline k = closed_of({{0, 0, 0.2}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  Pline reversed = k;
  kernel::pline_invert(reversed);
  const Pline rotated = closed_of({{10, 10, 0}, {0, 10, 0}, {0, 0, 0.2}, {10, 0, 0}});
  EXPECT_TRUE(same_shape(k, rotated, true));
  EXPECT_TRUE(same_shape(k, reversed, true));
  // The same corners with the arc on the other side are another shape.
  EXPECT_FALSE(same_shape(k, closed_of({{0, 0, -0.2}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}), true));

  const Pline a = open_of({{0, 0, 0}, {5, 0, 0.5}, {10, 0, 0}});
  Pline a_back = a;
  kernel::pline_invert(a_back);
  EXPECT_TRUE(same_shape(a, a_back, false));
  // An open path is never matched from another starting vertex.
  EXPECT_FALSE(same_shape(a, open_of({{5, 0, 0.5}, {10, 0, 0}, {0, 0, 0}}), false));
}

TEST(ShapeSamples, VerticesAndMidpointsInTravelOrder) {
  EXPECT_EQ(shape_samples(open_of({{0, 0, 0}, {2, 0, 1}, {4, 0, 0}})),
            (std::vector<P>{{0, 0}, {1, 0}, {2, 0}, {3, -1}, {4, 0}}));
  EXPECT_EQ(shape_samples(circle(0, 0, 1)), (std::vector<P>{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}));
  EXPECT_TRUE(shape_samples(open_of({{1, 1, 0}})).empty());
}

}  // namespace
}  // namespace torvane::geometry
