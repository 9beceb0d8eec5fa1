// Polyline walks: segments as vertex pairs and as motions, the first stretch
// of a length, and loops in cutting order.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/offset/measure.hpp"
#include "cam/offset/walks.hpp"

namespace torvane::cam {
namespace {

using kernel::Pline;
using kernel::PlineVertex;

Pline square_10(bool closed) {
  return Pline{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, closed};
}

// A circle of radius 5 about the origin from two half arcs (bulge 1).
Pline circle_5() { return Pline{{{5, 0, 1}, {-5, 0, 1}}, true}; }

// Vertex pairs and motions differ on repeated vertices: pline_segments keeps the zero-length pair
// and returns 3, while pline_to_segs drops it and returns 2. Indices into one list therefore need
// not match the other.
TEST(PlineWalks, SegmentsAndMotions) {
  const auto closed = pline_segments(square_10(true));
  ASSERT_EQ(closed.size(), 4u);
  EXPECT_EQ(closed[3].first, (PlineVertex{0, 10, 0}));
  EXPECT_EQ(closed[3].second, (PlineVertex{0, 0, 0}));
  EXPECT_EQ(pline_segments(square_10(false)).size(), 3u);
  EXPECT_TRUE(pline_segments(Pline{{{1, 1, 0}}, true}).empty());

  const Pline repeated{{{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false};
  EXPECT_EQ(pline_segments(repeated).size(), 3u);
  EXPECT_EQ(pline_to_segs(repeated), (std::vector<Seg>{Line{{10, 0}}, Line{{10, 10}}}));

  EXPECT_EQ(pline_to_segs(circle_5()),
            (std::vector<Seg>{Arc{{-5, 0}, {0, 0}, true}, Arc{{5, 0}, {0, 0}, true}}));
  // The bulge's sign sets the arc's sense: the same points with bulge -1 turn clockwise.
  const Pline cw{{{5, 0, -1}, {-5, 0, -1}}, true};
  EXPECT_EQ(std::get<Arc>(pline_to_segs(cw)[0]).ccw, false);
}

TEST(PlineWalks, HeadStretches) {
  // 15 mm takes the first side whole and cuts the second halfway, at (10, 5).
  const auto side_and_half = pline_head_segs(square_10(true), 15.0);
  EXPECT_EQ(side_and_half, (std::vector<Seg>{Line{{10, 0}}, Line{{10, 5}}}));

  // The circumference is 10π, so 5π/2 is a quarter turn. The first half arc is cut at (0, 5) and
  // keeps its centre and sense.
  const auto quarter = pline_head_segs(circle_5(), std::numbers::pi * 5 / 2);
  ASSERT_EQ(quarter.size(), 1u);
  const Arc a = std::get<Arc>(quarter[0]);
  EXPECT_NEAR(a.to.x, 0.0, 1e-12);
  EXPECT_NEAR(a.to.y, 5.0, 1e-12);
  EXPECT_EQ(a.center, (P{0, 0}));
  EXPECT_TRUE(a.ccw);

  // Longer than the loop: every segment, back to the first vertex.
  EXPECT_EQ(pline_head_segs(square_10(true), 1000.0), pline_to_segs(square_10(true)));
  EXPECT_EQ(pline_head_segs(square_10(false), 1000.0), pline_to_segs(square_10(false)));
  // A repeated vertex is passed over.
  const Pline repeated{{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}}, false};
  EXPECT_EQ(pline_head_segs(repeated, 4.0), (std::vector<Seg>{Line{{4, 0}}}));

  // A length of 1e-5 or less gives no motions, and neither does NaN, which must not slip through
  // the comparison.
  for (const double tiny : {0.0, 1e-5, -3.0, std::nan("")})
    EXPECT_TRUE(pline_head_segs(square_10(true), tiny).empty()) << tiny;
  EXPECT_TRUE(pline_head_segs(Pline{}, 5.0).empty());
}

TEST(PlineWalks, CutLoopCopyRunsClimbBackwards) {
  const Pline loop{{{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}}, true};
  EXPECT_EQ(cut_loop_copy(loop, core::CutDirection::Conventional), loop);
  const Pline back = cut_loop_copy(loop, core::CutDirection::Climb);
  // A bulge belongs to the segment leaving its vertex. The arc from (10, 0) to (10, 10) runs the
  // other way after reversal, so its bulge moves to (10, 10) and changes sign.
  EXPECT_EQ(back.vertices,
            (std::vector<PlineVertex>{{10, 10, -0.5}, {10, 0, 0}, {0, 0, 0}}));
  EXPECT_TRUE(back.closed);
  const auto fwd = pline_to_segs(loop);
  const auto rev = pline_to_segs(back);
  // Each walk needs its own first vertex as start, because the motions hold only end points.
  EXPECT_NEAR(measure_path(rev, {10, 10}).total, measure_path(fwd, {0, 0}).total, 1e-12);
}

}  // namespace
}  // namespace torvane::cam
