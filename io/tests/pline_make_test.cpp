// Polyline makers and the circle test of the readers.
#include "io/pline_make.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::io {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

// Checks the makers that build bulge polylines from circles, lines and arcs, the turning of closed
// outlines, and circle detection. Expected shapes are worked out by hand or taken from the kernel,
// so a change to vertex order, bulge sign or tolerance shows up here. This helper feeds the
// detector closed polygons with straight edges whose vertices all lie on the circle.
Pline regular_polygon(P c, double r, int n, double phase = 0.0) {
  std::vector<P> pts;
  for (int i = 0; i < n; ++i) {
    const double a = phase + 2.0 * std::numbers::pi * i / n;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return kernel::pline_from_points(pts, true);
}

TEST(PlineMake, Makers) {
  const Pline circle = circle_pline({1.0, 2.0}, 3.0);
  EXPECT_TRUE(circle.closed);
  // The circle starts at its leftmost point, 1 - 3 = -2, and 1 + 3 = 4 is opposite. Bulge 1 means
  // a sweep of 4·atan(1) = pi, so two vertices close the circle.
  EXPECT_EQ(circle.vertices, (std::vector<PlineVertex>{{-2.0, 2.0, 1.0}, {4.0, 2.0, 1.0}}));
  EXPECT_NEAR(kernel::pline_signed_area(circle), std::numbers::pi * 9.0, 1e-9);

  const Pline line = line_pline({0, 0}, {5, 1});
  EXPECT_FALSE(line.closed);
  EXPECT_EQ(line.vertices, (std::vector<PlineVertex>{{0, 0, 0}, {5, 1, 0}}));

  const Pline small = arc_pline({0, 0}, {2, 0}, 0.5);
  EXPECT_FALSE(small.closed);
  // A bulge belongs to the vertex that starts its segment, so the last vertex of an open polyline
  // carries 0.
  EXPECT_EQ(small.vertices, (std::vector<PlineVertex>{{0, 0, 0.5}, {2, 0, 0}}));

  // More than half a turn is split at its midpoint into two arcs.
  const Pline wide = arc_pline({0, 0}, {2, 0}, 2.0);
  // Bulge 2 sweeps 4·atan(2), about 254 degrees, which is over the half turn.
  ASSERT_EQ(wide.vertices.size(), 3u);
  EXPECT_FALSE(wide.closed);
  const P mid = kernel::arc_midpoint(PlineVertex{0, 0, 2.0}, {2, 0});
  EXPECT_NEAR(wide.vertices[1].x, mid.x, 1e-12);
  EXPECT_NEAR(wide.vertices[1].y, mid.y, 1e-12);
  EXPECT_NEAR(wide.vertices[0].bulge, wide.vertices[1].bulge, 1e-12);
  EXPECT_EQ(wide.vertices[2], (PlineVertex{2, 0, 0}));
}

TEST(PlineMake, ArcMidpoint) {
  const P half = kernel::arc_midpoint(PlineVertex{0, 0, 1.0}, {2, 0});
  EXPECT_NEAR(half.x, 1.0, 1e-12);
  EXPECT_NEAR(half.y, -1.0, 1e-12);
  // The true arc would miss the chord's middle by about 1e-8, so exact equality needs such a small
  // bulge to count as straight.
  EXPECT_EQ(kernel::arc_midpoint(PlineVertex{0, 0, 5e-9}, {2, 4}), (P{1, 2}));
}

TEST(PlineMake, OrientClosedPline) {
  const Pline cw = kernel::pline_from_points(std::vector<P>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true);
  Pline pl = cw;
  orient_closed_pline(pl, Turning::CounterClockwise);
  EXPECT_GT(kernel::pline_signed_area(pl), 0.0);
  Pline back = cw;
  kernel::pline_invert(back);
  EXPECT_EQ(pl, back);
  // Already turning the wanted way: unchanged.
  Pline same = cw;
  orient_closed_pline(same, Turning::Clockwise);
  EXPECT_EQ(same, cw);
  // Arcs reversed exactly: a clockwise circle becomes the same circle run counter-clockwise.
  Pline circle{{{-1, 0, -1.0}, {1, 0, -1.0}}, true};
  orient_closed_pline(circle, Turning::CounterClockwise);
  // With two vertices the chords enclose nothing, so the area and its sign come from the bulges
  // alone.
  EXPECT_NEAR(kernel::pline_signed_area(circle), std::numbers::pi, 1e-12);
  // An open polyline is not changed.
  Pline open = cw;
  open.closed = false;
  const Pline open_before = open;
  orient_closed_pline(open, Turning::CounterClockwise);
  EXPECT_EQ(open, open_before);
}

TEST(PlineMake, DetectCircle) {
  const auto found = detect_circle(regular_polygon({5, -3}, 10.0, 128));
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->center.x, 5.0, 1e-3);
  EXPECT_NEAR(found->center.y, -3.0, 1e-3);
  EXPECT_NEAR(found->radius, 10.0, 1e-3);

  const auto arcs = detect_circle(circle_pline({1, 1}, 4.0));
  ASSERT_TRUE(arcs);
  EXPECT_NEAR(arcs->radius, 4.0, 1e-12);

  // These corners also lie on the circle, but the edges cut inside it by about 0.19 for 16 sides,
  // against 0.003 for 128.
  EXPECT_FALSE(detect_circle(regular_polygon({5, -3}, 10.0, 16)));
  EXPECT_FALSE(detect_circle(regular_polygon({0, 0}, 10.0, 4, std::numbers::pi / 4)));
  Pline open = regular_polygon({0, 0}, 10.0, 128);
  open.closed = false;
  EXPECT_FALSE(detect_circle(open));
  // A circle no bigger than the tolerance is refused.
  EXPECT_FALSE(detect_circle(circle_pline({0, 0}, 0.005)));
  EXPECT_FALSE(detect_circle(Pline{}));
}

}  // namespace
}  // namespace torvane::io
