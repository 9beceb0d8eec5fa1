/*
 * Checks how closed loops and open chains are sorted into parts with holes, gaps and open lines.
 * Loops are listed by falling area, each is given the tightest loop around it as parent, and its
 * depth then decides its role: outlines come out counter-clockwise, holes clockwise, and a loop
 * inside a hole starts a part of its own. Containment is decided by a few sample points rather
 * than the whole outline. The last test compares the nesting on a large generated layout with a
 * plain search over the earlier loops.
 */
#include "geometry/classify.hpp"

#include <gtest/gtest.h>

#include "geometry/tests/loop_print.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

Pline closed_of(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }

// Counter-clockwise from the lower-left corner.
Pline rect(double x0, double y0, double x1, double y1) {
  return closed_of({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
}

// The polyline is taken by value because the inversion works in place; the caller's shape stays
// usable in the same table row.
Pline reversed(Pline pl) {
  kernel::pline_invert(pl);
  return pl;
}

// Two half circles, counter-clockwise, starting at the leftmost point.
Pline circle(double cx, double cy, double r) { return closed_of({{cx - r, cy, 1}, {cx + r, cy, 1}}); }

// Needs at least one point, since the ends are read with front() and back(). The gap of a chain
// lies between those two ends.
OpenChain chain_of(std::vector<P> points) {
  Pline pl;
  for (const P& p : points) pl.vertices.push_back({p.x, p.y, 0});
  return OpenChain{pl, points.front(), points.back()};
}

// The second argument is the middle of the gap between the line's ends, the same point that
// appears among the part's gaps.
OpenLine line_of(std::vector<P> points, P at) {
  Pline pl;
  for (const P& p : points) pl.vertices.push_back({p.x, p.y, 0});
  return OpenLine{pl, at};
}

// Most cases expect a bare outline, so everything after it defaults to empty.
PartLoops part_of(Pline outer, std::vector<Pline> holes = {}, std::vector<P> gaps = {},
                  std::vector<OpenLine> open_lines = {}) {
  return PartLoops{std::move(outer), std::move(holes), std::move(gaps), std::move(open_lines)};
}

// A square whose right side pokes out of [0, 100] by `poke` at one vertex,
// while its segment midpoints at indices 0, 1 and 3 stay well inside.
Pline poking(double poke) {
  // The samples are (50, 40), (80 + poke / 2, 45) and (50, 60), so a small poke changes the
  // bounding box but leaves the sampling result alone.
  return closed_of({{40, 40, 0}, {60, 40, 0}, {100 + poke, 50, 0}, {60, 60, 0}, {40, 60, 0}});
}

// A square with a notch cut up from its bottom edge to y = 45 around x = 50.
Pline notched() {
  // A circle of radius 10 about (50, 50) has its lower sample (50, 40) in the notch and its upper
  // one (50, 60) in the material, an even split.
  return closed_of({{0, 0, 0}, {45, 0, 0}, {45, 45, 0}, {55, 45, 0}, {55, 0, 0}, {100, 0, 0},
                    {100, 100, 0}, {0, 100, 0}});
}

// Expected parts are written in their final order and direction, since both are compared, not just
// the shapes.
struct ClassifyCase {
  std::string name;
  HealedGeometry input;
  Classification expected;
};

TEST(ClassifyLoops, NestsOrientsAndOrders) {
  const Pline square = rect(0, 0, 100, 100);
  const Pline hole = rect(20, 20, 80, 80);
  // This chain runs clockwise and stops 0.5 short of its start. As an outline it must therefore be
  // reversed, while as a hole it keeps its direction.
  const std::vector<P> corner_gap{{0, 0.5}, {0, 100}, {100, 100}, {100, 0}, {0, 0}};
  const Pline corner_gap_loop = closed_of({{0, 0.5, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}, {0, 0, 0}});
  const P corner_gap_at{0, 0.25};
  // Two triangles with one box corner at the origin, neither inside the other.
  const Pline upper_triangle = closed_of({{0, 10, 0}, {10, 0, 0}, {10, 10, 0}});
  // Its area is 4.5 against 50 for the other triangle, so with equal lower-left box corners it
  // comes second.
  const Pline lower_triangle = closed_of({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}});

  // The box test allows 0.025 of overhang: a poke of 0.02 is still sampled and becomes a hole,
  // 0.03 is not. In the sliver case the chain closes to a triangle 1000 long and 0.04 high. It
  // gives no part and takes the loops inside with it, but the gap middles remain as stray gaps.
  const std::vector<ClassifyCase> cases{
      {"empty input", {}, {}},
      {"cw rectangle is traced ccw", {{reversed(square)}, {}}, {{part_of(square)}, {}}},
      {"square with a circle gets a cw hole",
       {{circle(50, 50, 10), square}, {}},
       {{part_of(square, {reversed(circle(50, 50, 10))})}, {}}},
      {"part in a hole is a part of its own, ordered by lower-left",
       {{rect(30, 30, 40, 40), reversed(hole), square}, {}},
       {{part_of(square, {reversed(hole)}), part_of(rect(30, 30, 40, 40))}, {}}},
      {"two identical squares never nest", {{square, square}, {}}, {{part_of(square), part_of(square)}, {}}},
      {"box 0.02 past the side is still sampled",
       {{square, poking(0.02)}, {}},
       {{part_of(square, {reversed(poking(0.02))})}, {}}},
      {"box 0.03 past the side is not",
       {{square, poking(0.03)}, {}},
       {{part_of(square), part_of(poking(0.03))}, {}}},
      {"two-arc circle with both samples inside is a hole",
       {{rect(0, 0, 100, 100), circle(50, 50, 10)}, {}},
       {{part_of(square, {reversed(circle(50, 50, 10))})}, {}}},
      {"two-arc circle with one sample in a notch is not",
       {{notched(), circle(50, 50, 10)}, {}},
       {{part_of(notched()), part_of(circle(50, 50, 10))}, {}}},
      {"open line inside a part",
       {{square}, {chain_of({{20, 50}, {80, 50}})}},
       {{part_of(square, {}, {{50, 50}}, {line_of({{20, 50}, {80, 50}}, {50, 50})})}, {}}},
      {"open line outside every part is a stray gap",
       {{square}, {chain_of({{120, 50}, {180, 50}})}},
       {{part_of(square)}, {{150, 50}}}},
      {"open line in a hole stays with the part",
       {{square, hole}, {chain_of({{40, 50}, {60, 50}})}},
       {{part_of(square, {reversed(hole)}, {{50, 50}}, {line_of({{40, 50}, {60, 50}}, {50, 50})})}, {}}},
      {"square with a gap in a corner is a part",
       {{}, {chain_of(corner_gap)}},
       {{part_of(reversed(corner_gap_loop), {}, {corner_gap_at})}, {}}},
      {"the same inside another outline is its hole",
       {{rect(-10, -10, 110, 110)}, {chain_of(corner_gap)}},
       {{part_of(rect(-10, -10, 110, 110), {corner_gap_loop}, {corner_gap_at})}, {}}},
      {"loops and chains of one vertex go without a trace",
       {{closed_of({{5, 5, 0}})}, {OpenChain{Pline{{{5, 5, 0}}, false}, {5, 5}, {5, 5}}}},
       {}},
      {"loops inside a sliver chain go, their gaps reported",
       {{closed_of({{400, 0.005, 0}, {600, 0.005, 0}, {500, 0.015, 0}})},
        {chain_of({{0, 0}, {1000, 0}, {500, 0.04}}), chain_of({{700, 0.005}, {800, 0.005}, {750, 0.01}})}},
       {{}, {{250, 0.02}, {725, (0.005 + 0.01) / 2}}}},
      {"parts ordered by min x, then min y, then larger area",
       {{rect(50, 0, 60, 10), lower_triangle, rect(0, 20, 10, 30), upper_triangle}, {}},
       {{part_of(upper_triangle), part_of(lower_triangle), part_of(rect(0, 20, 10, 30)),
         part_of(rect(50, 0, 60, 10))},
        {}}},
      {"holes ordered by their lower-left corners",
       {{square, rect(60, 10, 70, 20), rect(10, 60, 30, 70), rect(10, 10, 20, 20)}, {}},
       {{part_of(square, {reversed(rect(10, 10, 20, 20)), reversed(rect(10, 60, 30, 70)),
                          reversed(rect(60, 10, 70, 20))})},
        {}}},
  };
  for (const ClassifyCase& c : cases) {
    const Classification got = classify_loops(c.input);
    // Coordinates are compared exactly, so one expected gap is written as (0.005 + 0.01) / 2 to
    // round like a computed midpoint.
    EXPECT_EQ(got.parts, c.expected.parts) << c.name;
    EXPECT_EQ(got.stray_gaps, c.expected.stray_gaps) << c.name;
  }
}

// Samples are midpoints of the segments at 0, n / 3 and 2n / 3 in whole numbers. Two segments give
// 0, 0 and 1, where the repeat is dropped, so a two-arc circle has two samples instead of three.
TEST(LoopSamplePoints, SegmentsAtThirdsWithArcMidpoints) {
  EXPECT_EQ(loop_sample_points(circle(0, 0, 1)), (std::vector<P>{{0, -1}, {0, 1}}));
  // Five segments: indices 0, 1 and 3.
  EXPECT_EQ(loop_sample_points(poking(0)), (std::vector<P>{{50, 40}, {80, 45}, {50, 60}}));
  EXPECT_TRUE(loop_sample_points(closed_of({{1, 1, 0}})).empty());
}

TEST(NestLoops, ParentIsTheTightestContainer) {
  const std::vector<LoopInfo> loops =
      sorted_loop_list({{rect(40, 40, 60, 60), rect(0, 0, 100, 100), rect(20, 20, 80, 80), rect(200, 0, 210, 10)}, {}});
  // The indices below refer to the sorted list, not the input. The areas are 10000, 3600, 400 and
  // 100, which puts the separate rectangle last.
  ASSERT_EQ(loops.size(), 4u);
  EXPECT_EQ(loops[0].area, 10000.0);
  const LoopNesting n = nest_loops(loops);
  EXPECT_EQ(n.parent, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 1, std::nullopt}));
  EXPECT_EQ(n.depth, (std::vector<std::uint32_t>{0, 1, 2, 0}));
}

// The nesting as defined: every earlier loop screened in falling order.
LoopNesting screen_every_pair(const std::vector<LoopInfo>& loops) {
  // Every loop starts without a parent and at depth 0, which is already right for one that finds
  // no container.
  LoopNesting out{std::vector<std::optional<std::size_t>>(loops.size()), std::vector<std::uint32_t>(loops.size())};
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const LoopInfo& a = loops[i];
    const std::vector<P> samples = loop_sample_points(a.pline);
    // Counts from i - 1 down to 0 without the unsigned index wrapping. Since areas fall along the
    // list, the nearest earlier loop is the smallest candidate, and the first hit is the tightest
    // container.
    for (std::size_t j = i; j-- > 0;) {
      const LoopInfo& b = loops[j];
      // The box may stick out by 0.025, but the area must be strictly smaller, so two identical
      // loops never contain each other.
      if (!(b.bbox.min.x - 0.025 <= a.bbox.min.x && b.bbox.min.y - 0.025 <= a.bbox.min.y &&
            a.bbox.max.x <= b.bbox.max.x + 0.025 && a.bbox.max.y <= b.bbox.max.y + 0.025 && a.area < b.area)) {
        continue;
      }
      std::size_t inside = 0;
      for (const P& s : samples) inside += kernel::pline_contains_point(b.pline, s) ? 1 : 0;
      // More than half must lie inside: 2 of 3 is enough, 1 of 2 is not. With no samples this is 0
      // > 0 and fails.
      if (2 * inside > samples.size()) {
        out.parent[i] = j;
        // The parent comes earlier in the list, so its depth is already final here.
        out.depth[i] = out.depth[j] + 1;
        // Without stopping, a larger container further back would overwrite the tightest one.
        break;
      }
    }
  }
  return out;
}

TEST(NestLoops, FarContainersAreFoundAsByScreeningEveryPair) {
  // Many overlapping and nested rectangles and circles, plus a grid of small
  // circles in one big outline: the containers of most loops lie far back in
  // the sorted list, behind loops whose boxes pass the screen.
  std::uint64_t seed = 12345;
  const auto next = [&seed](double lo, double hi) {
    // Unsigned overflow wraps by definition, so the sequence is the same on every run and
    // platform. The top 53 bits divided by 2^53 give a value from 0 up to, but not including, 1.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  HealedGeometry g;
  for (int k = 0; k < 400; ++k) {
    // Separate declarations keep the four draws in order. As arguments of one call they could be
    // evaluated in any order and change the layout.
    const double x = next(0, 100), y = next(0, 100), w = next(0.5, 40), h = next(0.5, 40);
    // Every third shape is a circle using just the width; the height is drawn all the same, so
    // each round takes four numbers.
    g.loops.push_back(k % 3 == 0 ? circle(x, y, w / 2) : rect(x, y, x + w, y + h));
  }
  g.loops.push_back(rect(200, 0, 400, 200));
  for (int row = 0; row < 30; ++row) {
    // Radii cycle through 2, 2.3 and 2.6. With centres 6.5 apart the circles never touch, and the
    // leftmost reaches x = 200.4, just inside the outline.
    for (int col = 0; col < 30; ++col) g.loops.push_back(circle(203 + col * 6.5, 3 + row * 6.5, 2 + (row + col) % 3 * 0.3));
  }
  // The notched outline passes the box test for the circle added next but holds one of its two
  // samples, so the search has to go on past it.
  g.loops.push_back(notched());
  g.loops.push_back(circle(50, 50, 10));
  const std::vector<LoopInfo> loops = sorted_loop_list(g);
  const LoopNesting fast = nest_loops(loops);
  const LoopNesting plain = screen_every_pair(loops);
  EXPECT_EQ(fast.parent, plain.parent);
  EXPECT_EQ(fast.depth, plain.depth);
  const auto nested = std::count_if(plain.parent.begin(), plain.parent.end(), [](const auto& p) { return p.has_value(); });
  // The 900 grid circles nest in their outline by themselves, so exceeding that count requires
  // nesting among the other shapes too. It keeps the two searches from agreeing on a layout with
  // nothing to find.
  EXPECT_GT(nested, 900);  // the fixture does nest deeply
}

}  // namespace
}  // namespace torvane::geometry
