// Kerf loops of contours and their outcomes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cam/offset/kerf.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {
namespace {

using kernel::Pline;

// Counter-clockwise, the sense an outline needs; holes are made from it by kerf_reversed.
Pline kerf_rect(double w, double h) { return Pline{{{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}}, true}; }

Pline kerf_reversed(Pline pl) {
  kernel::pline_invert(pl);
  return pl;
}

// A circle of radius r about c, counter-clockwise.
Pline kerf_circle(kernel::P c, double r) { return Pline{{{c.x + r, c.y, 1}, {c.x - r, c.y, 1}}, true}; }

// Two round rooms of radius 10, 40 apart, joined by a slot 2 wide; clockwise.
Pline two_rooms_hole() {
  // The slot's edges at y = 1 and y = -1 meet the radius 10 circle at x = sqrt(100 - 1), an angle
  // of asin(1 / 10) off the axis. The room's arc is the rest of the circle, 2 pi - 2a, and its
  // bulge is the tangent of a quarter of that, about 19.95.
  const double a = std::asin(0.1);
  const double x = std::sqrt(99.0);
  const double big = std::tan((2 * std::numbers::pi - 2 * a) / 4);
  std::vector<kernel::PlineVertex> v{{x, 1, big}, {x, -1, 0}, {40 - x, -1, big}, {40 - x, 1, 0}};
  return kerf_reversed(kernel::pline_from_vertices(v, true));
}

// A square with a 10 x 10 room reached from the right side through a 1 mm slit.
Pline c_shaped_outline() {
  // The slit runs from y = 14.5 to 15.5, so growing the outline by more than 0.5 closes it and
  // cuts the room off as a loop of its own.
  return kernel::pline_from_points(std::vector<kernel::P>{{0, 0}, {30, 0}, {30, 14.5}, {20, 14.5}, {20, 10},
                                                          {10, 10}, {10, 20}, {20, 20}, {20, 15.5},
                                                          {30, 15.5}, {30, 30}, {0, 30}},
                                   true);
}

// Folds outcome, loop count and failure reason into one string, so that a table row needs a single
// expected value.
std::string outcome_text(const ContourOffset& o) {
  switch (o.outcome) {
    case OffsetOutcome::Loops: return std::to_string(o.loops.size()) + " loops";
    case OffsetOutcome::Vanished: return "vanished";
    case OffsetOutcome::Failed: return std::string(o.reason);
  }
  return "?";
}

// The same shape may count differently by role: a single vertex is a failure as an outline but
// merely vanished as a hole, since a hole may be too small to cut while a part must keep its
// outline. Two loops are likewise fine for a hole: at 1.5 the slot, 2 wide, closes and leaves both
// rooms.
TEST(OffsetForCut, Outcomes) {
  const struct {
    const char* name;
    Pline pline;
    bool hole;
    double distance;
    std::string outcome;
  } cases[] = {
      {"square outline", kerf_rect(100, 100), false, 1.0, "1 loops"},
      {"round hole narrower than the cut", kerf_reversed(kerf_circle({0, 0}, 1)), true, 1.5, "vanished"},
      {"two rooms joined by a narrow slot", two_rooms_hole(), true, 1.5, "2 loops"},
      {"C-shaped outline whose mouth closes", c_shaped_outline(), false, 1.5,
       "the outline offset split into pieces"},
      {"clockwise outline", kerf_reversed(kerf_rect(100, 100)), false, 1.0,
       "the outline offset shrank instead of growing"},
      {"counter-clockwise hole", kerf_rect(20, 20), true, 1.0, "a hole offset turned inside out"},
      {"hair-thin sliver", kerf_rect(100, 0.001), false, 0.0, "the outline offset came back empty"},
      {"one-vertex outline", Pline{{{1, 1, 0}}, true}, false, 1.0, "the outline offset came back empty"},
      {"one-vertex hole", Pline{{{1, 1, 0}}, true}, true, 1.0, "vanished"},
      {"distance 0 outline", kerf_rect(10, 10), false, 0.0, "1 loops"},
      {"distance 0 hole", kerf_reversed(kerf_rect(10, 10)), true, 0.0, "1 loops"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(offset_for_cut(c.pline, c.hole, c.distance)), c.outcome) << c.name;
}

TEST(OffsetForCut, SquareOutlineGrowsWithRoundCorners) {
  const ContourOffset o = offset_for_cut(kerf_rect(100, 100), false, 1.0);
  ASSERT_EQ(o.loops.size(), 1u);
  const Pline& loop = o.loops[0];
  // Growth shows in the area: the loop must enclose more than the square's 100 x 100.
  EXPECT_GT(kernel::pline_signed_area(loop), 10000.0);
  int arcs = 0;
  for (std::size_t i = 0; i < loop.vertices.size(); ++i) {
    // Straight edges carry no bulge; what remains are the arcs round the four corners, with the
    // offset distance as radius.
    if (kernel::bulge_is_straight(loop.vertices[i].bulge)) continue;
    ++arcs;
    // The end index comes from the helper because the closing segment runs from the last vertex
    // back to the first.
    const auto cr = kernel::arc_center_radius(loop.vertices[i],
                                              kernel::vertex_point(loop.vertices[kernel::pline_segment_end(loop, i)]));
    EXPECT_NEAR(cr.radius, 1.0, 1e-9);
  }
  EXPECT_EQ(arcs, 4);
  const ContourOffset hole = offset_for_cut(kerf_reversed(kerf_rect(100, 100)), true, 1.0);
  ASSERT_EQ(hole.outcome, OffsetOutcome::Loops);
  // A hole shrinks by 1 on both sides to 98 x 98 with sharp corners, and the area is negative
  // because the loop stays clockwise.
  EXPECT_NEAR(kernel::pline_signed_area(hole.loops[0]), -98.0 * 98.0, 1e-6);
}

}  // namespace
}  // namespace torvane::cam
