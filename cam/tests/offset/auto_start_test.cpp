// Automatic starts of parts and their lead footprints.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/offset/auto_start.hpp"
#include "cam/offset/kerf.hpp"
#include "geometry/mirror.hpp"

namespace torvane::cam {
namespace {

// Builds a part with a single outer contour, id 0. An empty outline has no extents, so the box
// falls back to a default one; a test that fills the outline in later must set the box again. The
// id is fixed, so a test with two parts has to give one of them another.
geometry::Part footprint_part(std::vector<P> outline) {
  geometry::Part p;
  p.id = base::read_uuid("5d3c1c1e-8f0f-4a55-9d3e-0c6b9a1f2e11").value();
  p.outer.id = 0;
  p.outer.pline = kernel::pline_from_points(outline, true);
  p.bbox = kernel::pline_extents(p.outer.pline).value_or(kernel::Rect{});
  return p;
}

// A cut 2 mm wide puts the tool path 1 mm off the outline, which is the radius the footprint's
// octagons are checked against.
CutSettings footprint_settings() {
  CutSettings s;
  s.cut_width_mm = 2.0;
  s.lead_in = core::Lead{core::LeadKind::Line, 5, 0};
  s.cut_direction = core::CutDirection::Climb;
  return s;
}

TEST(LeadFootprint, OctagonsRoundEverySampleThenTheInnerPoint) {
  const geometry::Part part = footprint_part({{0, 0}, {50, 0}, {50, 30}, {0, 30}});
  const CutSettings s = footprint_settings();
  const auto planned = auto_start_for_part(part, s);
  ASSERT_TRUE(planned);
  const auto pts = lead_footprint_points(part, s, std::nullopt);
  ASSERT_EQ(pts.size(), 809u);  // 101 samples × 8 + the inner point
  const P inner = pts.back();
  const P at = planned->start.at;
  // The start lies off the outline on the waste side, so the inner point, 2 mm from it, has to be
  // on the part's side of the cut.
  EXPECT_NEAR(std::hypot(inner.x - at.x, inner.y - at.y), 2.0, 1e-12);
  EXPECT_TRUE(kernel::pline_contains_point(part.outer.pline, inner));
  // The first octagon surrounds the pierce point at the kerf's radius / cos 22.5°.
  const P pierce = planned->lead_in.start;
  // The first corner points along +x: 1 / cos 22.5° is about 1.082, so the octagon's flats touch
  // the 1 mm circle and its corners stand outside it.
  EXPECT_NEAR(pts[0].x - pierce.x, 1.0 / 0.9238795325112867, 1e-12);
  EXPECT_NEAR(pts[0].y, pierce.y, 1e-12);
  EXPECT_TRUE(lead_footprint_points(part, std::nullopt, std::nullopt).empty());
}

TEST(LeadFootprint, NoOffsetNoStart) {
  geometry::Part empty = footprint_part({});
  // The box is set by hand, so the outline is the one thing lacking. A user's start does not help
  // either: without an offset loop there is nothing to put it on.
  empty.bbox = kernel::Rect{{0, 0}, {10, 10}};
  EXPECT_FALSE(auto_start_for_part(empty, footprint_settings()));
  EXPECT_TRUE(lead_footprint_points(empty, footprint_settings(), std::nullopt).empty());
  EXPECT_TRUE(lead_footprint_points(empty, footprint_settings(), P{1, 1}).empty());
}

TEST(AutoStart, LeadCurlingIntoANotchIsPassedOver) {
  // A plate with corners rounded wider than the kerf (no corner candidates)
  // and a 3 mm notch from the top: the sharpest, lowest candidates are the
  // notch's bottom corners, whose 5 mm lead-ins cross the notch.
  const double b = std::tan(std::numbers::pi / 8);
  // Starts without points because the rounded corners need bulges. A bulge is the tangent of a
  // quarter of the sweep, so tan(pi / 8) makes a 90 degree arc, here of radius 3.
  geometry::Part part = footprint_part({});
  part.outer.pline = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{3, 0, 0}, {37, 0, b}, {40, 3, 0}, {40, 17, b}, {37, 20, 0},
                                       {21.5, 20, 0}, {21.5, 5, 0}, {18.5, 5, 0}, {18.5, 20, 0},
                                       {3, 20, b}, {0, 17, 0}, {0, 3, b}},
      true);
  part.bbox = *kernel::pline_extents(part.outer.pline);
  CutSettings s = footprint_settings();
  s.cut_width_mm = 1.0;
  // Half the 1 mm cut width, the same distance the planner needs, so that the candidates below can
  // be compared with its choice.
  const auto off = offset_for_cut(part.outer.pline, false, 0.5);
  ASSERT_EQ(off.outcome, OffsetOutcome::Loops);
  const auto candidates = choose_start_points(off.loops[0], 0.5);
  ASSERT_GE(candidates.size(), 3u);
  // The notch's floor is at y = 5 and the path runs 0.5 above it, so both of the first two
  // candidates sit at 5.5.
  EXPECT_NEAR(candidates[0].at.y, 5.5, 1e-9);
  EXPECT_NEAR(candidates[1].at.y, 5.5, 1e-9);
  const auto planned = auto_start_for_part(part, s);
  ASSERT_TRUE(planned);
  // Being third in the list shows that candidates are tried in order and the first two were
  // rejected for their leads.
  EXPECT_EQ(planned->start, candidates[2]);
  const LeadObstacles own{std::nullopt, contour_boxes_of_part(part)};
  // The chosen leads keep the kerf's radius of 0.5 from the part's own contours, less a little for
  // rounding.
  EXPECT_GE(planned_start_clearance(*planned, own, 0.525), 0.4999);
  // A user's start is used as it is, however close its leads come.
  const P centre = 0.5 * (part.bbox.min + part.bbox.max);
  // Starts are given relative to the centre of the part's box, here (20, 10), so the point (19,
  // 12) in the notch is passed as (-1, 2).
  const auto user = lead_footprint_points(part, s, P{19 - centre.x, 12 - centre.y});
  EXPECT_EQ(user.size(), 101u * 8 + 1);
}

TEST(LeadFootprint, MirroredTwinsUseTheMirroredStart) {
  geometry::Part part = footprint_part({{0, 0}, {50, 0}, {50, 30}, {0, 30}});
  const std::vector<core::StartPoint> starts{
      {part.id, 7, {9, 9}},   // another contour
      {part.id, 0, {3, 4}},
      {part.id, 0, {5, 5}}};  // a later one on the same outline
  // The entry for contour 7 is skipped, and of the two on contour 0 the first wins. Mirroring
  // flips x alone, since the start is measured from the centre.
  EXPECT_EQ(footprint_start(part, starts, false), (P{3, 4}));
  EXPECT_EQ(footprint_start(part, starts, true), (P{-3, 4}));
  EXPECT_FALSE(footprint_start(part, {}, false));

  geometry::Part other = footprint_part({{0, 0}, {20, 0}, {20, 20}});
  // Starts are matched by part id; with the shared id this part would pick up the first one's
  // start.
  other.id = base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e").value();
  const std::vector<geometry::Part> parts{part, other};
  const bool mirrored[] = {true, false};
  const LeadFootprints f = lead_footprints_of_parts(parts, mirrored, footprint_settings(), starts);
  ASSERT_EQ(f.parts.size(), 2u);
  EXPECT_EQ(f.parts[0], lead_footprint_points(part, footprint_settings(), P{3, 4}));
  // The twin's footprint is computed from the mirrored part and the mirrored start together.
  EXPECT_EQ(f.mirrored[0],
            lead_footprint_points(geometry::mirror_part(part), footprint_settings(), P{-3, 4}));
  EXPECT_EQ(f.parts[1], lead_footprint_points(other, footprint_settings(), std::nullopt));
  EXPECT_FALSE(f.parts[1].empty());
  // A mirrored footprint is made only for parts flagged as mirrored; the plain one is there for
  // both.
  EXPECT_TRUE(f.mirrored[1].empty());
}

}  // namespace
}  // namespace torvane::cam
