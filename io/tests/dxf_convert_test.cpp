/*
 * Checks the conversion of single DXF entities into polylines at a given scale, and the two
 * collectors used with it. A conversion ends in one of three ways: Converted with a list of
 * polylines that may be empty, Skipped with a type and a reason, or Unsupported with a type.
 * expect_converted handles the first and hands back the polylines, while the tests for the other
 * two look into the result themselves. The last two tests cover the grouping of feature contours
 * by layer name and the order and sums of the skip tally.
 */
#include "io/dxf_convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using kernel::Pline;

constexpr double pi = std::numbers::pi;

DxfEntity entity(DxfKind kind) {
  DxfEntity e;
  e.kind = std::move(kind);
  return e;
}

// The pointer leads into c and is valid only as long as c is; null means that the entity was
// skipped or unsupported.
const std::vector<Pline>* plines_of(const EntityConversion& c) {
  const auto* conv = std::get_if<EntityConversion::Converted>(&c.value);
  return conv ? &conv->plines : nullptr;
}

// Converted polylines, or a failure naming what came back instead.
std::vector<Pline> expect_converted(const DxfKind& kind, double scale = 1.0) {
  const EntityConversion c = convert_dxf_entity(entity(kind), scale);
  const auto* p = plines_of(c);
  // ASSERT_NE needs a function returning void, so the check here lets the code go on. The empty
  // list returned after a failure then stops callers that assert the size.
  EXPECT_NE(p, nullptr);
  return p ? *p : std::vector<Pline>{};
}

void expect_near_vertex(const kernel::PlineVertex& v, double x, double y, double bulge) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
  EXPECT_NEAR(v.bulge, bulge, 1e-9);
}

TEST(DxfConvert, FullCirclesFromArcsAndCircles) {
  struct Case {
    const char* what;
    DxfKind kind;
    kernel::P centre;
    double radius;
  };
  // A sweep of 360 degrees gives the same polyline as a circle wherever it starts: 90 to 450
  // equals 0 to 360. An extrusion of (0, 0, -1) negates the centre's x, so (10, 0) becomes (-10,
  // 0).
  const Case cases[] = {
      {"arc 0 to 360", DxfArc{1, 2, 3, 0, 360}, {1, 2}, 3},
      {"arc 90 to 450", DxfArc{1, 2, 3, 90, 450}, {1, 2}, 3},
      {"arc mirrored", DxfArc{10, 0, 1, 0, 360, {0, 0, -1}}, {-10, 0}, 1},
      {"circle mirrored", DxfCircle{10, 0, 1, {0, 0, -1}}, {-10, 0}, 1},
      {"ellipse ratio 1", DxfEllipse{5, 6, 2, 0, 1, 0, 2 * pi}, {5, 6}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = expect_converted(c.kind);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], circle_pline(c.centre, c.radius));
  }
  // The scale reaches centre and radius.
  const auto p = expect_converted(DxfCircle{1, 1, 1}, 25.4);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], circle_pline({25.4, 25.4}, 25.4));
}

TEST(DxfConvert, DegenerateCurvesGiveNothing) {
  // These count as converted with an empty list, not as skipped. Equal start and end angles mean
  // no arc at all, not a full circle.
  const DxfKind cases[] = {
      DxfArc{0, 0, 5, 30, 30},
      DxfArc{0, 0, 0, 0, 90},
      DxfArc{0, 0, std::nan(""), 0, 90},
      DxfCircle{0, 0, 0},
      DxfCircle{0, 0, -1},
      DxfEllipse{0, 0, 10, 0, 0.5, 1, 1},
  };
  for (const DxfKind& k : cases) EXPECT_TRUE(expect_converted(k).empty());
}

TEST(DxfConvert, ArcAcrossZeroDegrees) {
  const auto p = expect_converted(DxfArc{0, 0, 10, 350, 10});
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].vertices.size(), 2u);
  const double a = 10 * pi / 180;
  // The sweep is 20 degrees and the bulge is the tangent of a quarter of it, tan 5 = 0.087. The
  // arc starts at about (9.85, -1.74).
  expect_near_vertex(p[0].vertices[0], 10 * std::cos(a), -10 * std::sin(a), std::tan(20 * pi / 180 / 4));
  const kernel::P mid = kernel::arc_midpoint(p[0].vertices[0], kernel::vertex_point(p[0].vertices[1]));
  // Taking the sweep as 10 - 350 = -340 degrees would put the middle on the far side, at (-10, 0).
  EXPECT_NEAR(mid.x, 10, 1e-9);
  EXPECT_NEAR(mid.y, 0, 1e-9);

  // Seen from below the same arc runs clockwise through (-10, 0).
  const auto q = expect_converted(DxfArc{0, 0, 10, 350, 10, {0, 0, -1}});
  ASSERT_EQ(q.size(), 1u);
  EXPECT_LT(q[0].vertices[0].bulge, 0);
  const kernel::P qm = kernel::arc_midpoint(q[0].vertices[0], kernel::vertex_point(q[0].vertices[1]));
  EXPECT_NEAR(qm.x, -10, 1e-9);
  EXPECT_NEAR(qm.y, 0, 1e-9);
}

TEST(DxfConvert, SkipReasons) {
  DxfSpline fit_only;
  DxfSpline steep;
  steep.degree = 1;
  steep.knots = {0, 0, 1, 1};
  // The heights differ by 0.02, too much to be flat; the flatness test below accepts 0.005.
  steep.control_points = {{0, 0, 0}, {10, 0, 0.02}};
  DxfSpline negative = steep;
  // Levelled first, so that the bad degree is what gets reported and not the slope. The copy named
  // refused inherits this.
  negative.control_points[1].z = 0;
  negative.degree = -1;
  DxfSpline refused = negative;
  refused.degree = 3;  // not below the number of control points
  DxfSpline steep_fit;
  // There are no control points here, so the flatness has to be judged from the fit points.
  steep_fit.fit = std::make_shared<DxfSplineFit>(DxfSplineFit{{{0, 0, 0}, {5, 5, 0}, {10, 0, 0.02}}, {}, {}});
  DxfSpline unreadable_fit;
  unreadable_fit.fit =
      std::make_shared<DxfSplineFit>(DxfSplineFit{{{0, 0, 0}, {std::nan(""), 5, 0}, {10, 0, 0}}, {}, {}});
  struct Case {
    DxfKind kind;
    const char* type;
    const char* reason;
  };
  // The polylines have no vertices, so their reasons come from flags and extrusion alone. With 64
  // and 8 both set the mesh is reported and not 3D. A zero extrusion has no direction and is not
  // flat.
  const Case cases[] = {
      {DxfArc{0, 0, 1, 0, 90, {0, 1, 0}}, "ARC", " (not flat in the XY plane)"},
      {DxfArc{0, 0, 1, 0, 90, {0, 0, 0}}, "ARC", " (not flat in the XY plane)"},
      {DxfCircle{0, 0, 1, {1e-5, 0, 1}}, "CIRCLE", " (not flat in the XY plane)"},
      {DxfEllipse{0, 0, 1, 0, 0.5, 0, 1, {0, 0, std::nan("")}}, "ELLIPSE",
       " (not flat in the XY plane)"},
      {DxfLwPolyline{{}, 0, {1, 0, 0}}, "LWPOLYLINE", " (not flat in the XY plane)"},
      {DxfPolyline{{}, 8, {}}, "POLYLINE", " (3D)"},
      {DxfPolyline{{}, 16, {}}, "POLYLINE", " (mesh)"},
      {DxfPolyline{{}, 64 | 8, {}}, "POLYLINE", " (mesh)"},
      {DxfPolyline{{}, 0, {0, 1, 1}}, "POLYLINE", " (not flat in the XY plane)"},
      {fit_only, "SPLINE", " (no control points)"},
      {steep, "SPLINE", " (not flat in the XY plane)"},
      {negative, "SPLINE", " (unreadable)"},
      {refused, "SPLINE", " (unreadable)"},
      {steep_fit, "SPLINE", " (not flat in the XY plane)"},
      {unreadable_fit, "SPLINE", " (unreadable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.reason);
    const EntityConversion r = convert_dxf_entity(entity(c.kind), 1.0);
    const auto* s = std::get_if<EntityConversion::Skipped>(&r.value);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, c.type);
    EXPECT_EQ(s->reason, c.reason);
  }
  // Tiny tilt within 1e-6 is flat.
  EXPECT_TRUE(is_flat_extrusion({1e-7, 0, 1}).flat);
  // The length of the extrusion does not matter, only its direction: -2 mirrors just as -1 does.
  EXPECT_EQ(is_flat_extrusion({0, 0, -2}).mirror_sign, -1);
  EXPECT_FALSE(is_flat_extrusion({0, 0, INFINITY}).flat);
}

TEST(DxfConvert, UnsupportedKindsByName) {
  // An entity kept under its own type name is still reported as "other" here, not as 3DFACE.
  const std::pair<DxfKind, const char*> cases[] = {
      {DxfDimension{}, "DIMENSION"}, {DxfLeader{}, "LEADER"}, {DxfMText{}, "MTEXT"},
      {DxfPoint{}, "POINT"},         {DxfSolid{}, "SOLID"},   {DxfText{}, "TEXT"},
      {DxfOther{"3DFACE"}, "other"},
  };
  for (const auto& [kind, type] : cases) {
    const EntityConversion r = convert_dxf_entity(entity(kind), 1.0);
    const auto* u = std::get_if<EntityConversion::Unsupported>(&r.value);
    ASSERT_NE(u, nullptr) << type;
    EXPECT_EQ(u->type, type);
  }
}

TEST(DxfConvert, EllipseFlattenedAndClosed) {
  const auto p = expect_converted(DxfEllipse{1, 0, 10, 0, 0.5, 0, 2 * pi}, 2.0);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_TRUE(p[0].closed);
  ASSERT_GT(p[0].vertices.size(), 3u);
  // The vertex's own bulge is passed as the expected one, so only the position is checked: 2 * (1
  // + 10) = 22.
  expect_near_vertex(p[0].vertices[0], 22, 0, p[0].vertices[0].bulge);
  for (const kernel::P q : kernel::pline_points_within(p[0], 0.001)) {
    // On the ellipse x = 2 + 20 cos t, y = 10 sin t within the tolerance.
    const double u = (q.x - 2) / 20, v = q.y / 10;
    // The polyline may be off by 0.01 and the sampling by 0.001. Dividing by the half axes
    // magnifies this most along the shorter one, hence 0.011 / 10.
    EXPECT_NEAR(std::hypot(u, v), 1.0, 0.011 / 10);
  }
  // A partial one stays open and ends at the end parameter.
  const auto h = expect_converted(DxfEllipse{0, 0, 10, 0, 0.5, 0, pi});
  ASSERT_EQ(h.size(), 1u);
  EXPECT_FALSE(h[0].closed);
  expect_near_vertex(h[0].vertices.back(), -10, 0, 0);
  // Ratio 1, half turn mirrored: one arc running clockwise.
  const auto a = expect_converted(DxfEllipse{0, 0, 10, 0, 1, 0, pi / 2, {0, 0, -1}});
  ASSERT_EQ(a.size(), 1u);
  // A quarter turn has the bulge tan(pi / 8) = 0.414, negative because it runs clockwise. Unlike
  // the arc above, the ellipse keeps its start at (10, 0) and only its direction of travel is
  // reversed.
  expect_near_vertex(a[0].vertices[0], 10, 0, -std::tan(pi / 8));
  expect_near_vertex(a[0].vertices[1], 0, -10, 0);
}

TEST(DxfConvert, Polylines) {
  // Flag 1 closes the polyline.
  const DxfLwPolyline tri{{{0, 0, 0.5}, {10, 0, 0}, {0, 10, 0}}, 1, {0, 0, 1}};
  auto p = expect_converted(tri);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].closed);
  ASSERT_EQ(p[0].vertices.size(), 3u);
  expect_near_vertex(p[0].vertices[0], 0, 0, 0.5);
  expect_near_vertex(p[0].vertices[1], 10, 0, 0);

  DxfLwPolyline below = tri;
  below.extrusion = {0, 0, -1};
  p = expect_converted(below);
  ASSERT_EQ(p.size(), 1u);
  expect_near_vertex(p[0].vertices[0], 0, 0, -0.5);
  expect_near_vertex(p[0].vertices[1], -10, 0, 0);
  expect_near_vertex(p[0].vertices[2], 0, 10, 0);

  // The vertex with flag 16 belongs to the spline frame and not to the curve, so (5, 5) is dropped
  // and two vertices remain.
  const DxfPolyline framed{{{0, 0, 0, 0}, {5, 5, 0, 16}, {10, 0, 0, 0}}, 0, {0, 0, 1}};
  p = expect_converted(framed, 2.0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].closed);
  ASSERT_EQ(p[0].vertices.size(), 2u);
  expect_near_vertex(p[0].vertices[1], 20, 0, 0);

  p = expect_converted(DxfLine{1, 2, 3, 4}, 10.0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], line_pline({10, 20}, {30, 40}));
}

TEST(DxfConvert, SplineFlatnessAtScale) {
  DxfSpline s;
  s.degree = 1;
  // With degree 1 and these knots the spline is the straight line between its two control points.
  s.knots = {0, 0, 1, 1};
  s.control_points = {{0, 0, 0}, {10, 0, 0.005}};
  auto p = expect_converted(s);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].closed);
  expect_near_vertex(p[0].vertices.back(), 10, 0, 0);
  // The same heights in inches lie 0.127 mm apart.
  const EntityConversion r = convert_dxf_entity(entity(s), 25.4);
  EXPECT_NE(std::get_if<EntityConversion::Skipped>(&r.value), nullptr);
}

TEST(DxfConvert, FeatureGroupsIgnoreAsciiCase) {
  std::vector<FeatureLayerGroup> groups;
  LayerRule::Feature deep{LayerDepth{LayerDepth::InDrawingUnits{3}}, false,
                          geometry::FeatureKind::Pocket};
  LayerRule::Feature other{LayerDepth{}, true, geometry::FeatureKind::Drill};
  add_feature_contours(groups, "Pocket_3", deep, {line_pline({0, 0}, {1, 0})});
  add_feature_contours(groups, "POCKET_3", other, {line_pline({0, 0}, {2, 0})});
  // Only ASCII letters are folded. The bytes C9 and E9 differ by the same bit as an upper and a
  // lower case letter, yet they make two groups. An empty contour list still creates its group.
  add_feature_contours(groups, "POCKET_\xC9", other, {});
  add_feature_contours(groups, "pocket_\xE9", other, {});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "Pocket_3");
  // The first name and rule seen stay with the group; later contours join it and their own rule is
  // ignored.
  EXPECT_EQ(groups[0].rule, deep);
  ASSERT_EQ(groups[0].plines.size(), 2u);
  EXPECT_EQ(groups[0].plines[1].vertices[1].x, 2);
}

TEST(DxfConvert, TallyOrderAndSums) {
  SkipTally t;
  t.add("TEXT", " (unreadable)");
  t.add("TEXT", "");
  t.add("SPLINE", " (unreadable)");
  t.add("TEXT", "");
  t.add("other", "");
  t.add("3DFACE", "");
  SkipTally u;
  u.add("TEXT", "", 4);
  t.add(u);
  // Copying into a vector makes the comparison cover the order too. Keys sort by byte, digits
  // before upper before lower case, and an empty reason comes before a longer one. TEXT adds up to
  // 1 + 1 + 4 = 6.
  std::vector<std::pair<SkipTally::Key, std::size_t>> got(t.counts().begin(), t.counts().end());
  const std::vector<std::pair<SkipTally::Key, std::size_t>> want = {
      {{"3DFACE", ""}, 1},
      {{"SPLINE", " (unreadable)"}, 1},
      {{"TEXT", ""}, 6},
      {{"TEXT", " (unreadable)"}, 1},
      {{"other", ""}, 1},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace torvane::io
