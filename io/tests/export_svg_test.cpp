// The sheet as SVG: the document byte for byte against golden files, path
// data with split arcs and sweep flags, and circles only in feature groups.
#include "io/export_svg.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace torvane::io {
namespace {

// Binary mode keeps the line ends as stored, which a byte for byte comparison needs. A file that
// cannot be opened gives an empty string, so the comparison then fails against the whole document.
std::string golden(const char* name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/export/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

kernel::Pline rect(double x0, double y0, double x1, double y1) {
  const kernel::P pts[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return kernel::pline_from_points(pts, true);
}

kernel::Pline circle(double cx, double cy, double r) {
  return {{{cx - r, cy, 1.0}, {cx + r, cy, 1.0}}, true};
}

geometry::Part part_of(kernel::Pline outer, std::vector<kernel::Pline> holes = {}) {
  std::vector<geometry::Contour> hs;
  std::uint32_t id = 1;
  for (kernel::Pline& h : holes) hs.push_back({id++, std::move(h), geometry::ContourRole::Hole});
  return geometry::new_part_with_issues({}, "p", {},
                                        {0, std::move(outer), geometry::ContourRole::Outer},
                                        std::move(hs), {});
}

TEST(ExportSheetSvg, EmptySheetsMatchGoldenFiles) {
  SheetExport s;
  s.w_mm = 3000;
  s.l_mm = 1500;
  EXPECT_EQ(export_sheet_svg(s), golden("empty_mm.svg"));
  s.metric = false;
  EXPECT_EQ(export_sheet_svg(s), golden("empty_in.svg"));
}

TEST(SvgPathData, LinesArcsAndClosing) {
  // This is tan(22.5 degrees), about 0.4142, the bulge of a quarter circle.
  const double q = std::sqrt(2.0) - 1.0;
  struct Case {
    kernel::Pline pl;
    double o;
    const char* d;
  };
  // An empty polyline gives empty text and a single point gives just the move. The factor o
  // applies to coordinates, so 25.4 times inch_per_mm is written as 1.
  const Case cases[] = {
      {{}, 1.0, ""},
      {{{{1.25, 2, 0}}, false}, 1.0, "M1.25 2"},
      {{{{0, 0, 0}, {12.5, 3, 0}}, false}, 1.0, "M0 0 L12.5 3"},
      // Half circle of radius 10, counter-clockwise: two quarter arcs.
      {{{{0, 0, 1.0}, {20, 0, 0}}, false}, 1.0, "M0 0 A10 10 0 0 1 10 -10 A10 10 0 0 1 20 0"},
      // Clockwise half circle: sweep flag 0, midpoint on the other side.
      {{{{0, 0, -1.0}, {20, 0, 0}}, false}, 1.0, "M0 0 A10 10 0 0 0 10 10 A10 10 0 0 0 20 0"},
      // A quarter circle is one command.
      {{{{10, 0, q}, {0, 10, 0}}, false}, 1.0, "M10 0 A10 10 0 0 1 0 10"},
      // Closed: the closing segment, then Z.
      {rect(0, 0, 2, 1), 1.0, "M0 0 L2 0 L2 1 L0 1 L0 0 Z"},
      {rect(0, 0, 25.4, 50.8), inch_per_mm, "M0 0 L1 0 L1 2 L0 2 L0 0 Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(svg_path_data(c.pl, c.o), c.d);
}

TEST(SvgArcCommand, RadiusFromChordAndBulgeScaled) {
  const double q = std::sqrt(2.0) - 1.0;
  // The radius is chord * (1 + b * b) / (4 * b). The chord here is 14.142 and b is 0.4142, so
  // 14.142 * 1.1716 / 1.6569 = 10.
  EXPECT_EQ(svg_arc_command({10, 0}, {0, 10}, q, 1.0), " A10 10 0 0 1 0 10");
  // The radius and the end point are both scaled, 254 mm to 10 inches, and the negative bulge
  // turns the sweep flag to 0.
  EXPECT_EQ(svg_arc_command({254, 0}, {0, 254}, -q, inch_per_mm), " A10 10 0 0 0 0 10");
}

TEST(ExportSheetSvg, FeatureCirclesAreCircleElementsCutCirclesArePaths) {
  SheetExport s;
  s.w_mm = 200;
  s.l_mm = 100;
  geometry::Part p = part_of(rect(0, 0, 40, 40), {circle(20, 20, 5)});
  // The drill has the same circle as the hole, so what differs in the output comes from the group
  // it is written in and not from the geometry.
  geometry::Feature drill;
  drill.kind = geometry::FeatureKind::Drill;
  drill.depth_mm = 2.5;
  drill.outline = circle(20, 20, 5);
  geometry::Feature engrave;
  engrave.kind = geometry::FeatureKind::Engrave;
  engrave.outline = {{{5, 5, 0}, {10, 5, 0}}, false};
  p.features = {drill, engrave};
  s.parts.push_back({p, {20, 20, 0, false, 0}});
  const std::string svg = export_sheet_svg(s);
  // Each half circle is split into two quarter arcs, so the hole takes four A commands and ends at
  // its starting point (15, 20) before the Z.
  EXPECT_NE(svg.find("<g id=\"CUT\" stroke=\"#d00000\">\n"
                     "<path d=\"M0 0 L40 0 L40 40 L0 40 L0 0 Z\"/>\n"
                     "<path d=\"M15 20 A5 5 0 0 1 20 15 A5 5 0 0 1 25 20 "
                     "A5 5 0 0 1 20 25 A5 5 0 0 1 15 20 Z\"/>\n</g>\n"),
            std::string::npos)
      << svg;
  // The closing tags are part of the expected text, which pins the feature groups as the last
  // thing in the document.
  EXPECT_NE(svg.find("<g id=\"DRILL_2.5\" stroke=\"#c000c0\">\n"
                     "<circle cx=\"20\" cy=\"20\" r=\"5\"/>\n</g>\n"
                     "<g id=\"ENGRAVE\" stroke=\"#008080\">\n"
                     "<path d=\"M5 5 L10 5\"/>\n</g>\n</g>\n</svg>\n"),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace torvane::io
