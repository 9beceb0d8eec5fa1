/*
 * Tests join_open_paths, which takes open polylines in any order or direction and returns closed
 * loops and open chains. Small helpers build two-point lines and strip results to their points, so
 * expectations read as corner lists. The cases fix where a walk starts, which way it runs, how
 * near ends are merged into one junction, and the order of the results. Where direction matters,
 * the first path of a walk keeps its drawn direction and later ones are turned to fit.
 */
#include "geometry/join.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

Pline line(P a, P b) { return Pline{{{a.x, a.y, 0.0}, {b.x, b.y, 0.0}}, false}; }

// Drops the bulges, so a test that cares about arcs compares vertices instead.
std::vector<P> points_of(const Pline& pl) {
  std::vector<P> out;
  for (const PlineVertex& v : pl.vertices) out.push_back(kernel::vertex_point(v));
  return out;
}

TEST(JoinOpenPaths, FourLooseSidesMakeOneLoopWhicheverWayTheyAreDrawn) {
  const P a{0, 0}, b{10, 0}, c{10, 5}, d{0, 5};
  const std::vector<std::vector<Pline>> inputs{
      {line(a, b), line(b, c), line(c, d), line(d, a)},
      {line(a, b), line(c, b), line(c, d), line(d, a)},  // second side drawn backwards
      {line(b, a), line(c, b), line(d, c), line(a, d)},  // all backwards
  };
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const JoinedPaths r = join_open_paths(inputs[k]);
    ASSERT_EQ(r.loops.size(), 1u) << k;
    EXPECT_TRUE(r.open_chains.empty()) << k;
    EXPECT_TRUE(r.loops[0].closed);
    // The loop starts with the first path as drawn. In the third input that is b to a, and the
    // walk goes on through d and c. The closing point is not repeated, so four sides give four
    // vertices.
    const std::vector<P> expected = k == 2 ? std::vector<P>{b, a, d, c} : std::vector<P>{a, b, c, d};
    EXPECT_EQ(points_of(r.loops[0]), expected) << k;
  }
}

TEST(JoinOpenPaths, NearEndsMeetAtTheirMidpointAndArcsKeepTheirBulges) {
  const P a{0, 0}, b{10, 0};
  const P a2{0, 0.02}, b2{10.02, 0};
  const P ma{0, 0.01}, mb{10.01, 0};
  // Half circle A -> B, then the line back from B' to A'.
  {
    const Pline arc{{{a.x, a.y, 1.0}, {b.x, b.y, 0.0}}, false};
    const JoinedPaths r = join_open_paths({arc, line(b2, a2)});
    ASSERT_EQ(r.loops.size(), 1u);
    EXPECT_TRUE(r.open_chains.empty());
    // A bulge sits on the vertex where its segment begins: 1.0 at ma bends the way to mb, and the
    // 0.0 at mb is the straight way back.
    EXPECT_EQ(r.loops[0].vertices, (std::vector<PlineVertex>{{ma.x, ma.y, 1.0}, {mb.x, mb.y, 0.0}}));
  }
  // The line first, drawn the same way as the arc: the arc is then taken
  // backwards and its bulge turns negative.
  {
    const Pline arc{{{a.x, a.y, 1.0}, {b.x, b.y, 0.0}}, false};
    const JoinedPaths r = join_open_paths({line(a2, b2), arc});
    ASSERT_EQ(r.loops.size(), 1u);
    EXPECT_EQ(r.loops[0].vertices, (std::vector<PlineVertex>{{ma.x, ma.y, 0.0}, {mb.x, mb.y, -1.0}}));
  }
}

TEST(JoinOpenPaths, BranchingJunctionIsLeftByItsFirstFreeEnd) {
  const P o{0, 0}, a{10, 0}, b{0, 10}, c{-10, -10};
  // The first walk begins with o to a, finds nothing beyond a, and grows backwards from o through
  // the second line. That uses up b, so the third line is left as a chain of its own.
  const JoinedPaths r = join_open_paths({line(o, a), line(o, b), line(o, c)});
  EXPECT_TRUE(r.loops.empty());
  ASSERT_EQ(r.open_chains.size(), 2u);
  EXPECT_EQ(points_of(r.open_chains[0].pline), (std::vector<P>{b, o, a}));
  EXPECT_EQ(r.open_chains[0].start, b);
  EXPECT_EQ(r.open_chains[0].end, a);
  EXPECT_EQ(points_of(r.open_chains[1].pline), (std::vector<P>{o, c}));
  EXPECT_EQ(r.open_chains[1].start, o);
  EXPECT_EQ(r.open_chains[1].end, c);
}

TEST(JoinOpenPaths, EndsInARowFormOneJunction) {
  // A, A' and A'' lie 0.02 apart; A and A'' are 0.04 apart, yet all three
  // meet in one junction at their mean.
  const P a{0, 0}, a1{0.02, 0}, a2{0.04, 0};
  const P x{-10, 0}, y{5, 10}, z{5, -10};
  const JoinedPaths r = join_open_paths({line(x, a), line(a1, y), line(a2, z)});
  const P mean{(a.x + a1.x + a2.x) * (1.0 / 3.0), 0.0};
  ASSERT_EQ(r.open_chains.size(), 2u);
  EXPECT_EQ(points_of(r.open_chains[0].pline), (std::vector<P>{x, mean, y}));
  // The third line found no partner left, yet its end still moves from a2 to the shared mean.
  EXPECT_EQ(points_of(r.open_chains[1].pline), (std::vector<P>{mean, z}));
  EXPECT_EQ(r.open_chains[1].start, mean);
}

TEST(JoinOpenPaths, EndsMeetAcrossGridCellsWithinTheToleranceOnly) {
  struct Case {
    P end;    // where the first line ends
    P start;  // where the second begins
    bool meet;
  };
  // The last two rows bracket the reach: a gap of 0.0249 joins and one of 0.026 does not. The
  // diagonal rows show that straight-line distance counts, since 0.019 on each axis is refused.
  const Case cases[] = {
      {{-0.01, 5}, {0.01, 5}, true},            // across a cell border in x
      {{3, -0.012}, {3, 0.012}, true},          // across the border in y
      {{-0.01, -0.01}, {0.007, 0.007}, true},   // diagonal, 0.024 apart
      {{-0.01, -0.01}, {0.009, 0.009}, false},  // diagonal, 0.0269 apart
      {{1.0, 1.0}, {1.026, 1.0}, false},
      {{1.0, 1.0}, {1.0249, 1.0}, true},
  };
  for (const Case& c : cases) {
    // The far ends lie 40 apart, so only the pair under test can meet: one chain if it does, two
    // if not.
    const JoinedPaths r = join_open_paths({line({-20, -20}, c.end), line(c.start, {20, -20})});
    EXPECT_EQ(r.open_chains.size(), c.meet ? 1u : 2u) << c.end.x << "," << c.end.y;
  }
}

TEST(JoinOpenPaths, LonePathComesBackUnchanged) {
  // The 0.3 on the last vertex bends no segment of an open path, but it must survive too.
  const Pline pl{{{1, 1, 0.5}, {4, 2, 0.0}, {6, -1, 0.3}}, false};
  const JoinedPaths r = join_open_paths({pl});
  EXPECT_TRUE(r.loops.empty());
  ASSERT_EQ(r.open_chains.size(), 1u);
  EXPECT_EQ(r.open_chains[0], (OpenChain{pl, P{1, 1}, P{6, -1}}));
}

TEST(JoinOpenPaths, ResultsFollowTheInputOrderOfEachWalksFirstPath) {
  const P a{0, 0}, b{1, 0}, c{0, 1};
  const P d{5, 5}, e{6, 5}, f{5, 6};
  const P s{20, 20}, t{30, 30};
  // The paths of both triangles are interleaved. The loop through d comes first because its first
  // path is input 0, while the one through a starts at input 2.
  const JoinedPaths r = join_open_paths({line(d, e), line(s, t), line(a, b), line(f, d), line(b, c),
                                         line(e, f), line(c, a)});
  ASSERT_EQ(r.loops.size(), 2u);
  EXPECT_EQ(points_of(r.loops[0]), (std::vector<P>{d, e, f}));
  EXPECT_EQ(points_of(r.loops[1]), (std::vector<P>{a, b, c}));
  ASSERT_EQ(r.open_chains.size(), 1u);
  EXPECT_EQ(r.open_chains[0].start, s);

  EXPECT_TRUE(join_open_paths({}).loops.empty());
  EXPECT_TRUE(join_open_paths({}).open_chains.empty());
}

}  // namespace
}  // namespace torvane::geometry
