// The sheet export's shared collection and the DXF it writes: layer names,
// number text, placing, arcs, the writer's refusals and a read back through
// our DXF reader.
#include "io/export_dxf.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/dxf_read.hpp"
#include "io/dxf_write.hpp"

namespace torvane::io {
namespace {

using geometry::FeatureKind;

// The corners run counter-clockwise in y-up axes, starting at (x0, y0), as long as x0 < x1 and y0
// < y1.
kernel::Pline rect(double x0, double y0, double x1, double y1) {
  const kernel::P pts[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return kernel::pline_from_points(pts, true);
}

// The outer contour gets id 0 and the holes get 1, 2 and so on in the order given. Marks, open
// lines and features are not set here, so a test adds them to the returned part.
geometry::Part part_of(kernel::Pline outer, std::vector<kernel::Pline> holes = {}) {
  std::vector<geometry::Contour> hs;
  std::uint32_t id = 1;
  for (kernel::Pline& h : holes) hs.push_back({id++, std::move(h), geometry::ContourRole::Hole});
  return geometry::new_part_with_issues({}, "p", {}, {0, std::move(outer), geometry::ContourRole::Outer},
                                        std::move(hs), {});
}

// An empty depth means that no depth was stated, which the layer names keep apart from a depth of
// 0. Islands are left for the caller to add.
geometry::Feature feature(FeatureKind kind, std::optional<double> depth, kernel::Pline outline) {
  geometry::Feature f;
  f.kind = kind;
  f.layer = "L";
  f.depth_mm = depth;
  f.outline = std::move(outline);
  return f;
}

// A whole circle of two half-circle arcs.
kernel::Pline circle(double cx, double cy, double r) {
  // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half turn. The first arc
  // runs from the left point to the right one, and the closed flag lets the second vertex's arc
  // run back.
  return {{{cx - r, cy, 1.0}, {cx + r, cy, 1.0}}, true};
}

// Rounding to four places comes before the trimming, so -0.00004 turns into a zero that must also
// lose its sign. 1e20 has to be written out digit by digit, not in exponent form.
TEST(FormatCoord, FixedFourDecimalsWithoutTrailingZerosOrMinusZero) {
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"},  {3.0, "3"},         {0.00004, "0"},       {-0.00004, "0"},
      {1.0 / 3, "0.3333"}, {-2.5, "-2.5"}, {1e7, "10000000"},     {0.00005, "0.0001"},
      {118.11023622047244, "118.1102"},   {1e20, "100000000000000000000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_coord(value), text) << value;
}

TEST(CollectSheetOutlines, SheetThenCutThenEachCopyOuterHolesMarks) {
  SheetExport s;
  s.w_mm = 3000;
  s.l_mm = 1500;
  s.cut = {{0, 0, 10, 0}, {0, 0, 10, 0, 10, 10, 99}};  // 2 points: left out; odd last ignored
  geometry::Part p = part_of(rect(0, 0, 100, 50), {rect(10, 10, 20, 20)});
  p.marks.push_back({{{{1, 1, 0}, {5, 5, 0}}, false}});
  p.open_lines.push_back({{{{0, 0, 0}, {3, 3, 0}}, false}, {0, 0}});
  s.parts.push_back({p, {200, 300, 90, false, 0}});

  const std::vector<ExportPolyline> out = collect_sheet_outlines(s);
  // The five are the sheet, the triangle, the outer contour, the hole and the mark. The two-point
  // cut and the part's open line add nothing, so a sixth entry would mean that one of them had got
  // into the export.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].layer, "SHEET");
  EXPECT_EQ(out[0].pline, rect(0, 0, 3000, 1500));
  EXPECT_EQ(out[1].layer, "SHEET");
  const kernel::P tri[] = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_EQ(out[1].pline, kernel::pline_from_points(tri, true));
  EXPECT_EQ(out[2].layer, "CUT");
  EXPECT_EQ(out[3].layer, "CUT");
  EXPECT_EQ(out[4].layer, "MARK");

  // Turned a quarter about the centre of its box, which lands on (200, 300).
  const kernel::Rect box = *kernel::pline_extents(out[2].pline);
  EXPECT_NEAR((box.min.x + box.max.x) / 2, 200, 1e-9);
  EXPECT_NEAR((box.min.y + box.max.y) / 2, 300, 1e-9);
  // The part is 100 wide and 50 high as drawn, so the quarter turn swaps the two sizes.
  EXPECT_NEAR(box.max.x - box.min.x, 50, 1e-9);
  EXPECT_NEAR(box.max.y - box.min.y, 100, 1e-9);
}

TEST(CollectFeatureGroups, NamesByKindDepthAndUnitsFirstKindKept) {
  struct Case {
    std::vector<geometry::Feature> features;
    bool metric;
    std::vector<std::string> names;
  };
  const kernel::Pline sq = rect(0, 0, 5, 5);
  // Inch names divide the depth by 25.4 and round it like a coordinate: 6 / 25.4 = 0.23622 gives
  // 0.2362in. A depth that rounds to zero still keeps its suffix, so 0.00004 gives DRILL_0, while
  // a feature with no depth gets the bare kind.
  const Case cases[] = {
      {{feature(FeatureKind::Pocket, 6.0, sq), feature(FeatureKind::Pocket, {}, sq)},
       true, {"POCKET_6", "POCKET"}},
      {{feature(FeatureKind::Pocket, 6.0, sq), feature(FeatureKind::Pocket, {}, sq)},
       false, {"POCKET_0.2362in", "POCKET"}},
      {{feature(FeatureKind::Drill, 2.50004, sq), feature(FeatureKind::Drill, 0.00004, sq)},
       true, {"DRILL_2.5", "DRILL_0"}},
      {{feature(FeatureKind::Engrave, 0.5, sq)}, false, {"ENGRAVE_0.0197in"}},
  };
  for (const Case& c : cases) {
    SheetExport s;
    s.metric = c.metric;
    geometry::Part p = part_of(rect(0, 0, 10, 10));
    p.features = c.features;
    // (5, 5) is the centre of the 10 by 10 part, so this placing leaves it where it was drawn.
    s.parts.push_back({p, {5, 5, 0, false, 0}});
    std::vector<std::string> names;
    for (const FeatureGroup& g : collect_feature_groups(s)) names.push_back(g.layer);
    EXPECT_EQ(names, c.names);
  }
}

// The first copy opens the groups POCKET and DRILL_3. The second copy's drill has another radius
// but the same kind and depth, hence the same name, so it joins DRILL_3 instead of opening a third
// group.
TEST(CollectFeatureGroups, SameNameJoinsGroupAcrossCopies) {
  SheetExport s;
  geometry::Part p = part_of(rect(0, 0, 10, 10));
  geometry::Feature pocket = feature(FeatureKind::Pocket, {}, rect(1, 1, 9, 9));
  pocket.islands.push_back({7, rect(4, 4, 6, 6), geometry::ContourRole::Hole});
  p.features = {pocket, feature(FeatureKind::Drill, 3.0, circle(5, 5, 1))};
  geometry::Part q = part_of(rect(0, 0, 10, 10));
  q.features = {feature(FeatureKind::Drill, 3.0, circle(5, 5, 2))};
  s.parts.push_back({p, {5, 5, 0, false, 0}});
  s.parts.push_back({q, {105, 5, 0, false, 0}});
  const std::vector<FeatureGroup> g = collect_feature_groups(s);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].layer, "POCKET");
  EXPECT_EQ(g[0].kind, FeatureKind::Pocket);
  ASSERT_EQ(g[0].plines.size(), 2u);  // the outline, then its island
  EXPECT_EQ(g[0].plines[1], rect(4, 4, 6, 6));
  EXPECT_EQ(g[1].layer, "DRILL_3");
  EXPECT_EQ(g[1].kind, FeatureKind::Drill);
  ASSERT_EQ(g[1].plines.size(), 2u);
  // The second circle starts at x = 5 - 2 = 3 as drawn. Its part's centre moves from 5 to 105,
  // which shifts that point by 100.
  EXPECT_NEAR(g[1].plines[1].vertices[0].x, 103, 1e-9);  // placed with the second copy
}

// A bulge describes an angle, which scaling does not change, so multiplying it as well would bend
// the arc. The circle's vertices at x = 5 and 15 become 2.5 and 7.5, and halving is exact in
// binary, so plain equality works.
TEST(LwpolylineEntity, ScalesCoordinatesNotBulges) {
  const DxfWriteLwPolyline e = lwpolyline_entity("CUT", circle(10, 0, 5), 0.5);
  EXPECT_EQ(e.layer, "CUT");
  EXPECT_TRUE(e.closed);
  ASSERT_EQ(e.vertices.size(), 2u);
  EXPECT_EQ(e.vertices[0].x, 2.5);
  EXPECT_EQ(e.vertices[1].x, 7.5);
  EXPECT_EQ(e.vertices[0].bulge, 1.0);
  EXPECT_EQ(e.vertices[1].bulge, 1.0);
  EXPECT_EQ(e.vertices[0].start_width, 0.0);
  EXPECT_EQ(e.vertices[0].end_width, 0.0);
}

// The search goes on one character after the start of each match, so overlapping matches are
// counted too.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ExportSheetDxf, EmptyMetricAndInchSheets) {
  SheetExport s;
  s.w_mm = 3000;
  s.l_mm = 1500;
  auto mm = export_sheet_dxf(s);
  ASSERT_TRUE(mm.has_value()) << mm.error();
  EXPECT_NE(mm->find("$INSUNITS\n 70\n4\n"), std::string::npos);
  EXPECT_NE(mm->find("AC1015"), std::string::npos);
  // The line breaks on both sides make this match the entity's own line and not a longer text. The
  // one entity is the sheet outline, as there are no cuts or parts.
  EXPECT_EQ(count(*mm, "\nLWPOLYLINE\n"), 1u);
  // The three layers are declared even when nothing is drawn on them. Group 62 holds the layer's
  // colour number.
  EXPECT_NE(mm->find("  2\nSHEET\n 70\n0\n 62\n7\n"), std::string::npos);
  EXPECT_NE(mm->find("  2\nCUT\n 70\n0\n 62\n1\n"), std::string::npos);
  EXPECT_NE(mm->find("  2\nMARK\n 70\n0\n 62\n3\n"), std::string::npos);
  EXPECT_EQ(mm->find('\r'), std::string::npos);

  s.metric = false;
  auto in = export_sheet_dxf(s);
  ASSERT_TRUE(in.has_value()) << in.error();
  EXPECT_NE(in->find("$INSUNITS\n 70\n1\n"), std::string::npos);
  // Coordinates keep full double precision here: 3000 / 25.4 is not cut to the four decimals that
  // format_coord gives.
  EXPECT_NE(in->find(" 10\n118.11023622047244\n"), std::string::npos);
  EXPECT_NE(in->find(" 20\n59.05511811023622\n"), std::string::npos);
}

TEST(ExportSheetDxf, ReadsBackThroughOurReaderWithArcs) {
  SheetExport s;
  s.w_mm = 1000;
  s.l_mm = 500;
  s.cut = {{0, 0, 50, 0, 50, 40}};
  geometry::Part p = part_of(rect(0, 0, 100, 50), {circle(50, 25, 10)});
  s.parts.push_back({p, {300, 200, 30, true, 0}});
  // Both rounds compare with the same millimetre outlines, so for the inch file the reader has to
  // scale the coordinates back by the units in the header.
  for (bool metric : {true, false}) {
    s.metric = metric;
    auto bytes = export_sheet_dxf(s);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    ImportOptions opt;
    auto read = read_dxf(*bytes, opt);
    ASSERT_TRUE(read.has_value());
    const std::vector<ExportPolyline> expect = collect_sheet_outlines(s);
    ASSERT_EQ(read->contours.size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) {
      const kernel::Pline& a = read->contours[i];
      const kernel::Pline& b = expect[i].pline;
      EXPECT_TRUE(a.closed);
      // Only the size of the area is compared, so the direction of a contour may change. Shifting
      // an outline by 0.001 mm changes its area by about 0.001 times its length, which is why the
      // tolerance grows with the length.
      EXPECT_NEAR(std::fabs(kernel::pline_signed_area(a)), std::fabs(kernel::pline_signed_area(b)),
                  1e-3 * kernel::pline_length(b));
      EXPECT_NEAR(kernel::pline_length(a), kernel::pline_length(b), 1e-3 * b.vertices.size());
    }
  }
}

TEST(ExportSheetDxf, CircleHoleStaysTwoBulgeVertices) {
  SheetExport s;
  s.w_mm = 100;
  s.l_mm = 100;
  s.parts.push_back({part_of(rect(0, 0, 40, 40), {circle(20, 20, 5)}), {50, 50, 0, false, 0}});
  auto bytes = export_sheet_dxf(s);
  ASSERT_TRUE(bytes.has_value());
  // The part has no marks or features, so its hole is the last polyline written. The text is cut
  // at the next 210 group, which keeps what follows out of the count.
  const std::size_t hole = bytes->rfind("LWPOLYLINE");
  const std::string tail = bytes->substr(hole, bytes->find("210", hole) - hole);
  // Group 90 is the number of vertices and group 70 with 1 marks the polyline as closed. An arc
  // flattened into short lines would show a larger count and no bulge of 1.0.
  EXPECT_NE(tail.find(" 90\n2\n 70\n1\n"), std::string::npos) << tail;
  EXPECT_EQ(count(tail, " 42\n1.0\n"), 2u) << tail;
}

TEST(WriteDxf, RefusesWhatDxfCannotHold) {
  struct Case {
    DxfWriteDrawing d;
    std::string text;
  };
  DxfWriteDrawing bad_name;
  bad_name.layers = {{"A<B", 1}};
  DxfWriteDrawing twice;
  // Layer names are compared without regard to case, and the message quotes the second spelling.
  twice.layers = {{"CUT", 1}, {"cut", 2}};
  DxfWriteDrawing colour;
  colour.layers = {{"CUT", 256}};
  DxfWriteDrawing missing;
  missing.entities = {{"NOPE", true, {}}};
  DxfWriteDrawing nan;
  // The layer is declared so that the NaN vertex is what gets refused, not a missing layer.
  nan.layers = {{"CUT", 1}};
  nan.entities = {{"CUT", false, {{NAN, 0, 0, 0, 0}}}};
  const Case cases[] = {
      {bad_name, "the layer name \"A<B\" is not allowed in DXF"},
      {twice, "the layer \"cut\" is given twice"},
      {colour, "the colour 256 of layer \"CUT\" is not 1 to 255"},
      {missing, "no layer \"NOPE\" for an LWPOLYLINE"},
      {nan, "an LWPOLYLINE vertex is not a finite number"},
  };
  for (const Case& c : cases) {
    auto r = write_dxf(c.d);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
  }
  // text() puts the lead-in for the user before the reason. The cases above compare the reason
  // alone.
  EXPECT_EQ(DxfWriteError{"x"}.text(), "Torvane couldn't write the DXF: x");
}

}  // namespace
}  // namespace torvane::io
