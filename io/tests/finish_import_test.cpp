// The import's finishing step: file stems, part naming and numbering, the
// assignment of marks and features to parts, the feature checks and every
// sentence of the import report.
#include "io/finish_import.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/json_part.hpp"
#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using geometry::ContourRole;
using geometry::FeatureKind;
using geometry::Issue;
using geometry::IssueCode;
using geometry::Severity;
using geometry::Units;
using kernel::P;
using kernel::Pline;

// Both directions start at (x0, y0). The clockwise form visits the same corners the other way
// round, which makes its signed area negative.
Pline rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
  std::vector<P> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) pts = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  return kernel::pline_from_points(pts, true);
}

Pline line(double x0, double y0, double x1, double y1) { return line_pline({x0, y0}, {x1, y1}); }

// Ids 00..01, 00..02, ... in the order they are drawn.
struct CountingIds {
  unsigned count = 0;
  base::Uuid operator()() { return base::uuid_from_value(++count); }
};

// The drawing is taken by value, so a test can finish the same one several times. A new
// CountingIds for each call makes the ids start at 1 again, which keeps them predictable from test
// to test.
ImportResult finish(ImportedDrawing drawing, std::string_view name = "BRACKET.DXF") {
  return finish_import(std::move(drawing), name, CountingIds{});
}

std::vector<std::string> names_of(const ImportResult& r) {
  std::vector<std::string> out;
  for (const auto& part : r.parts) out.push_back(part.name);
  return out;
}

// The name is not parsed here: kind and depth are set apart from it. A layer called POCKET_6 made
// without a depth therefore has none, and the name matters just for the messages and the stored
// layer.
FeatureLayer feature_layer(std::string name, FeatureKind kind, std::vector<Pline> contours,
                           std::optional<double> depth = std::nullopt) {
  FeatureLayer layer;
  layer.layer = std::move(name);
  layer.kind = kind;
  layer.contours = std::move(contours);
  layer.depth_mm = depth;
  return layer;
}

TEST(FileStemAndExtension, PathRules) {
  struct Case {
    std::string name;
    std::optional<std::string> stem, extension;
  };
  // The last real path component is used, so trailing slashes and "." components drop out. The
  // last dot splits it unless that dot comes first or the name is "..", so "..dxf" gives "." and
  // "dxf". A name ending in a dot has an empty extension, which differs from having none. Bytes
  // that are not valid UTF-8 become the replacement character in either half.
  const std::vector<Case> cases = {
      {"BRACKET.DXF", "BRACKET", "DXF"},
      {"a.b.svg", "a.b", "svg"},
      {"noext", "noext", std::nullopt},
      {".dxf", ".dxf", std::nullopt},
      {"..", "..", std::nullopt},
      {"..dxf", ".", "dxf"},
      {"trailing.", "trailing", ""},
      {"dir/sub/part.plt", "part", "plt"},
      {"dir.v2/part", "part", std::nullopt},
      {"dir/part.dxf/", "part", "dxf"},
      {"dir/./", "dir", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"bad\xff.dxf", "bad\xEF\xBF\xBD", "dxf"},
      {"x.sv\xc3", "x", "sv\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_stem_and_extension(c.name), (FileNameParts{c.stem, c.extension}));
  }
  // Where there is no stem at all the part is called "part". A name such as ".dxf" does have a
  // stem, the whole name, so the fallback does not apply to it.
  EXPECT_EQ(part_stem(""), "part");
  EXPECT_EQ(part_stem("."), "part");
  EXPECT_EQ(part_stem(".dxf"), ".dxf");
  EXPECT_EQ(part_stem("BRACKET.DXF"), "BRACKET");
}

TEST(FinishImport, NamesAndNumbersParts) {
  // Given right to left; classification orders them from the left.
  ImportedDrawing three;
  three.contours = {rect(200, 0, 250, 40), rect(100, 0, 150, 40), rect(0, 0, 50, 40)};
  const ImportResult r = finish(three);
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"BRACKET-1", "BRACKET-2", "BRACKET-3"}));
  ASSERT_EQ(r.parts.size(), 3u);
  EXPECT_EQ(r.parts[0].bbox.min.x, 0.0);
  EXPECT_EQ(r.parts[2].bbox.min.x, 200.0);
  // Ids are handed out after the parts are sorted, so id 1 belongs to the leftmost part although
  // it was drawn last.
  for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(r.parts[k].id, base::uuid_from_value(k + 1));

  ImportedDrawing one;
  one.contours = {rect(0, 0, 50, 40)};
  // A lone part gets the bare stem. The number is added from two parts on, and the fallback name
  // is numbered in the same way.
  EXPECT_EQ(names_of(finish(one)), (std::vector<std::string>{"BRACKET"}));
  EXPECT_EQ(names_of(finish(one, "")), (std::vector<std::string>{"part"}));
  EXPECT_EQ(names_of(finish(one, ".dxf")), (std::vector<std::string>{".dxf"}));

  ImportedDrawing two;
  two.contours = {rect(0, 0, 50, 40), rect(100, 0, 150, 40)};
  EXPECT_EQ(names_of(finish(two, "")), (std::vector<std::string>{"part-1", "part-2"}));
  EXPECT_EQ(names_of(finish(two, "dir/")), (std::vector<std::string>{"dir-1", "dir-2"}));
}

TEST(FinishImport, PartSourceContoursAndArea) {
  ImportedDrawing d;
  d.sha256 = std::string(64, 'a');
  d.units_used = Units::in;
  d.units_detected = Units::in;
  // Holes drawn counter-clockwise; the outline clockwise.
  d.contours = {rect(0, 0, 100, 50, true), rect(10, 10, 20, 20), circle_pline({70, 25}, 10)};
  const std::string name = "shop/Bracket v2.dxf";
  const ImportResult r = finish(d, name);
  ASSERT_EQ(r.parts.size(), 1u);
  const geometry::Part& part = r.parts[0];
  EXPECT_EQ(part.name, "Bracket v2");
  // The source keeps the name as it was given, folder and extension included, while the part's own
  // name is just the stem.
  EXPECT_EQ(part.source, (geometry::PartSource{name, std::string(64, 'a'), Units::in}));
  EXPECT_EQ(r.units_used, Units::in);
  EXPECT_EQ(r.units_detected, Units::in);
  EXPECT_EQ(part.outer.id, 0u);
  EXPECT_EQ(part.outer.role, ContourRole::Outer);
  ASSERT_EQ(part.holes.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    // Hole ids carry on from the outer contour's 0, so ids do not repeat within a part.
    EXPECT_EQ(part.holes[i].id, i + 1);
    EXPECT_EQ(part.holes[i].role, ContourRole::Hole);
  }
  // The plate is 100 * 50 = 5000, less 100 for the square hole and 314.16 for the round one, which
  // leaves about 4585.84.
  EXPECT_NEAR(part.area_mm2, 5000.0 - 100.0 - std::numbers::pi * 100.0, 1e-6);
  EXPECT_TRUE(part.issues.empty());
  EXPECT_TRUE(r.issues.empty());

  // No units stated: the source says so too.
  ImportedDrawing plain;
  plain.contours = {rect(0, 0, 10, 10)};
  EXPECT_EQ(finish(plain).parts.at(0).source.units_detected, std::nullopt);
}

// Each row: a drawing around one part (0..100 x 0..100, or none) and the one
// issue the finishing step is expected to add.
TEST(FinishImport, ReportMessages) {
  struct Row {
    std::string what;
    std::vector<Pline> marks;
    std::vector<FeatureLayer> layers;
    std::vector<Pline> extra_contours;
    Severity severity;
    IssueCode code;
    std::string message;
  };
  const std::string not_round_tail =
      " Put pockets on a layer named POCKET and a depth, such as POCKET_6mm.";
  // A U open at the top; an island across its notch crosses the outline.
  const Pline u_shape = kernel::pline_from_points(
      std::vector<P>{{10, 10}, {40, 10}, {40, 40}, {30, 40}, {30, 20}, {20, 20}, {20, 40}, {10, 40}}, true);
  // The circle is round and inside the part, so the unread text in the layer name is the one
  // reason left to refuse it.
  FeatureLayer drill_x = feature_layer("DRILL_X", FeatureKind::Drill, {circle_pline({50, 50}, 3)});
  drill_x.has_unread_text = true;
  // Each row is built to trigger one message. The self-crossing pocket has edges (10, 10) to (50,
  // 30) and (50, 10) to (10, 20), which meet near (23.3, 16.7). In the row with two duplicates the
  // four single lines join into one ring, so the count is 2 and not 5.
  const std::vector<Row> rows = {
      {"one mark outside", {line(200, 0, 210, 0)}, {}, {}, Severity::Warning, IssueCode::MarksLeftOut,
       "1 mark line is outside every part, so Torvane left them out."},
      {"two marks outside", {line(200, 0, 210, 0), rect(300, 0, 310, 10)}, {}, {}, Severity::Warning,
       IssueCode::MarksLeftOut, "2 mark lines are outside every part, so Torvane left them out."},
      {"one rectangle on a drill layer", {}, {feature_layer("DRILL", FeatureKind::Drill, {rect(10, 10, 20, 20)})},
       {}, Severity::Warning, IssueCode::FeaturesLeftOut,
       "1 shape on layer DRILL isn't round, so Torvane left it out." + not_round_tail},
      {"two rectangles on a drill layer", {},
       {feature_layer("DRILL_5", FeatureKind::Drill, {rect(10, 10, 20, 20), rect(30, 10, 40, 20)})}, {},
       Severity::Warning, IssueCode::FeaturesLeftOut,
       "2 shapes on layer DRILL_5 aren't round, so Torvane left them out." + not_round_tail},
      {"one open line on a pocket layer", {}, {feature_layer("POCKET_6", FeatureKind::Pocket, {line(10, 10, 20, 20)})},
       {}, Severity::Warning, IssueCode::FeaturesLeftOut,
       "1 open line on layer POCKET_6 doesn't close a shape, so Torvane left it out. Close it in CAD and "
       "re-import."},
      {"two open lines on a pocket layer", {},
       {feature_layer("POCKET_6", FeatureKind::Pocket, {line(10, 10, 20, 20), line(50, 10, 60, 30)})}, {},
       Severity::Warning, IssueCode::FeaturesLeftOut,
       "2 open lines on layer POCKET_6 don't close a shape, so Torvane left them out. Close them in CAD and "
       "re-import."},
      {"open line on a drill layer", {}, {feature_layer("DRILL", FeatureKind::Drill, {line(10, 10, 20, 20)})}, {},
       Severity::Warning, IssueCode::FeaturesLeftOut,
       "1 open line on layer DRILL doesn't close a shape, so Torvane left it out. Close it in CAD and "
       "re-import."},
      {"pocket island crossing its outline", {},
       {feature_layer("POCKET", FeatureKind::Pocket, {u_shape, rect(12, 12, 38, 24)})}, {},
       Severity::Warning, IssueCode::FeaturesLeftOut,
       "A pocket on layer POCKET was left out: its islands touch each other or its edge, or stick out past "
       "it. Fix it in CAD and import again."},
      {"pocket outline crossing itself", {},
       {feature_layer("POCKET",
                      FeatureKind::Pocket,
                      {kernel::pline_from_points(std::vector<P>{{10, 10}, {50, 30}, {50, 10}, {10, 20}}, true)})},
       {}, Severity::Warning, IssueCode::FeaturesLeftOut,
       "A pocket on layer POCKET was left out: an edge on it crosses itself. Fix it in CAD and import "
       "again."},
      {"drill name with unread text", {}, {drill_x}, {}, Severity::Warning, IssueCode::FeaturesLeftOut,
       "Layer DRILL_X has more in its name than a depth Torvane can read, so its drills are left out. Name "
       "it DRILL to go through, or DRILL_8mm for 8 mm deep."},
      {"one feature outside", {}, {feature_layer("ENGRAVE", FeatureKind::Engrave, {line(200, 0, 210, 0)})}, {},
       Severity::Warning, IssueCode::FeaturesLeftOut,
       "1 pocket, drill or engraving feature is outside every part, so Torvane left them out."},
      {"two features outside, counted over two layers", {},
       {feature_layer("ENGRAVE", FeatureKind::Engrave, {line(200, 0, 210, 0)}),
        feature_layer("DRILL", FeatureKind::Drill, {circle_pline({300, 0}, 2)})},
       {}, Severity::Warning, IssueCode::FeaturesLeftOut,
       "2 pocket, drill or engraving features are outside every part, so Torvane left them out."},
      {"the outline drawn again", {}, {}, {rect(0, 0, 100, 100, true)}, Severity::Warning,
       IssueCode::UnsupportedEntity, "Removed 1 duplicate outline."},
      {"the outline drawn twice more, once as lines", {}, {},
       {rect(0, 0, 100, 100), line(0, 0, 100, 0), line(100, 0, 100, 100), line(100, 100, 0, 100),
        line(0, 100, 0, 0)},
       Severity::Warning, IssueCode::UnsupportedEntity, "Removed 2 duplicate outlines."},
      {"an open line in no part", {}, {}, {line(200, 0, 210, 0)}, Severity::Error, IssueCode::OpenContour,
       "An open line or curve isn't part of any closed shape. Fix it in CAD and re-import."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ImportedDrawing d;
    // The plate comes first, and the row's extra contours follow it as copies of its outline or as
    // stray lines.
    d.contours = {rect(0, 0, 100, 100)};
    for (const Pline& pl : row.extra_contours) d.contours.push_back(pl);
    d.marks = row.marks;
    d.features = row.layers;
    const ImportResult r = finish(d);
    ASSERT_EQ(r.parts.size(), 1u);
    // A shape that was left out must not stay on the part, and its notice belongs to the import as
    // a whole. That is why the part's own issue list is empty and the notice carries no part id.
    EXPECT_TRUE(r.parts[0].features.empty());
    EXPECT_TRUE(r.parts[0].issues.empty());
    ASSERT_EQ(r.issues.size(), 1u);
    const Issue& issue = r.issues[0];
    EXPECT_EQ(issue.message, row.message);
    EXPECT_EQ(issue.severity, row.severity);
    EXPECT_EQ(issue.code, row.code);
    EXPECT_EQ(issue.part_id, std::nullopt);
    EXPECT_EQ(issue.instance_id, std::nullopt);
    // Of these messages just the open line has a place to point at. The others may stand for
    // several shapes at once.
    EXPECT_EQ(issue.at.has_value(), row.code == IssueCode::OpenContour);
  }
}

// A plate with a hole, one of them drawn a second time in another form.
TEST(FinishImport, AnOutlineDrawnTwiceIsOnePartWithItsHole) {
  const Pline plate = rect(0, 0, 100, 100);
  const Pline hole = circle_pline({50, 50}, 10);
  // The corners lie on the circle, so the sides cut inside it by 10 * (1 - cos(pi / n)), about
  // 0.010 mm for 72 sides and 0.012 mm for 64. Finding the duplicate therefore needs a tolerance,
  // not equal points.
  const auto ring = [](int n) {
    std::vector<P> pts;
    for (int k = 0; k < n; ++k) {
      const double a = 2.0 * std::numbers::pi * k / n;
      pts.push_back({50 + 10 * std::cos(a), 50 + 10 * std::sin(a)});
    }
    return pts;
  };
  // Each side is a polyline of its own, so the import has to join them into a ring before it can
  // compare outlines. The modulo links the last point back to the first.
  const auto sides = [](const std::vector<P>& pts) {
    std::vector<Pline> out;
    for (std::size_t k = 0; k < pts.size(); ++k) out.push_back(line_pline(pts[k], pts[(k + 1) % pts.size()]));
    return out;
  };
  // The first list is taken by value and returned, so calls can be nested and the caller's list
  // stays unchanged.
  const auto with = [](std::vector<Pline> a, const std::vector<Pline>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<P> corners{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    std::string what;
    std::vector<Pline> contours;
  };
  const std::vector<Case> cases{
      {"the plate as a polyline and as four lines", with({plate, hole}, sides(corners))},
      {"the hole as a circle and as 72 lines", with({plate, hole}, sides(ring(72)))},
      {"the hole as a circle and as a 72-vertex polyline", {plate, hole, kernel::pline_from_points(ring(72), true)}},
      {"the hole as rings of 72 and 64 lines", with(with({plate}, sides(ring(72))), sides(ring(64)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportedDrawing d;
    d.contours = c.contours;
    const ImportResult r = finish(d);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].holes.size(), 1u);
    EXPECT_TRUE(r.parts[0].issues.empty());
    // A 72-sided hole has area 313.76, which is 0.40 less than the circle and within the
    // tolerance. A 64-sided one has 313.65, just over 0.50 less, so in the last case the check
    // also tells which ring was kept.
    EXPECT_NEAR(r.parts[0].area_mm2, 10000 - std::numbers::pi * 100, 0.5);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].message, "Removed 1 duplicate outline.");
  }
  // Two plates that touch along a side are two parts, with no notice.
  ImportedDrawing touching;
  // The shared side at x = 100 makes the outlines touch, but neither repeats the other, so the
  // duplicate check must leave both.
  touching.contours = {rect(0, 0, 100, 100), rect(100, 0, 200, 100)};
  const ImportResult r = finish(touching);
  EXPECT_EQ(r.parts.size(), 2u);
  EXPECT_TRUE(r.issues.empty());
}

// The expected order is the reader's issues as they came, then marks outside, shapes refused layer
// by layer, features outside every part and, last, open lines that belong to no part.
TEST(FinishImport, ReaderIssuesComeFirstThenStepOrder) {
  ImportedDrawing d;
  Issue units;
  units.severity = Severity::Warning;
  units.code = IssueCode::UnitsMissing;
  units.message = "reader 1";
  Issue entity = units;
  entity.code = IssueCode::UnsupportedEntity;
  entity.message = "reader 2";
  d.issues = {units, entity};
  d.contours = {rect(0, 0, 100, 100), line(200, 0, 210, 0)};
  d.marks = {line(300, 0, 310, 0)};
  // The rectangle and the open line are on the same layer but give two messages, the one about
  // round shapes first. The engraving lies outside the plate and comes after both.
  d.features = {feature_layer("DRILL", FeatureKind::Drill, {rect(10, 10, 20, 20), line(30, 30, 40, 40)}),
                feature_layer("ENGRAVE", FeatureKind::Engrave, {line(400, 0, 410, 0)})};
  const ImportResult r = finish(d);
  std::vector<std::string> head;
  std::vector<IssueCode> codes;
  for (const Issue& issue : r.issues) {
    // Twelve characters are enough to tell the messages apart, so a change later in a sentence
    // does not affect this test.
    head.push_back(issue.message.substr(0, 12));
    codes.push_back(issue.code);
  }
  EXPECT_EQ(head, (std::vector<std::string>{"reader 1", "reader 2", "1 mark line ", "1 shape on l",
                                            "1 open line ", "1 pocket, dr", "An open line"}));
  EXPECT_EQ(codes.front(), IssueCode::UnitsMissing);
  EXPECT_EQ(codes.back(), IssueCode::OpenContour);
}

TEST(FindPartForShape, SmallestHolderFirstOnTies) {
  // The parts are built directly, so these cases do not depend on the import's classification. The
  // holes are numbered from 1, after the outer contour's 0.
  const auto part = [](Pline outer, std::vector<Pline> holes = {}) {
    return geometry::new_part_with_issues({}, "p", {}, geometry::Contour{0, std::move(outer), ContourRole::Outer},
                                          contours_from_polylines(std::move(holes), 1), {});
  };
  // A frame with a big hole, a part inside that hole, and two equal squares
  // that overlap each other.
  const std::vector<geometry::Part> parts = {
      part(rect(0, 0, 100, 100), {rect(20, 20, 80, 80, true)}),  // 0: area 6400
      part(rect(30, 30, 70, 70)),                                // 1: area 1600
      part(rect(200, 0, 240, 40)),                               // 2: area 1600
      part(rect(220, 0, 260, 40)),                               // 3: area 1600, overlaps 2
  };
  struct Case {
    std::string what;
    Pline shape;
    std::optional<std::size_t> part;
  };
  // Among the parts that hold the whole shape the smallest by area wins, and equal areas go to the
  // earlier one. A hole does not shut a shape out: the line in the frame's empty hole still
  // belongs to the frame. The half circle from (40, 65) to (60, 65) rises to y = 75, above part
  // 1's edge at 70, so the frame takes it.
  const std::vector<Case> cases = {
      {"inside the part in the hole", line(40, 50, 60, 50), 1},
      {"inside the empty hole", line(22, 22, 25, 25), 0},
      {"on the frame", line(5, 5, 10, 5), 0},
      {"across the hole's part and the hole", line(25, 50, 50, 50), 0},
      {"inside two parts of equal area", line(225, 10, 235, 10), 2},
      {"inside only the later of two", line(245, 10, 255, 10), 3},
      {"across two parts, wholly inside neither", line(210, 10, 250, 10), std::nullopt},
      {"outside every part", line(500, 0, 510, 0), std::nullopt},
      // An arc bulging out of part 1: its ends and chord are inside, its
      // flattened points are not.
      {"an arc that leaves the part", arc_pline({40, 65}, {60, 65}, -1.0), 0},
      {"a circle inside the small part", circle_pline({50, 50}, 5), 1},
      {"no points", Pline{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_part_for_shape(parts, c.shape), c.part);
  }
}

TEST(FinishImport, MarksGoToTheirParts) {
  ImportedDrawing d;
  // A frame with a hole holding a smaller part.
  d.contours = {rect(0, 0, 100, 100), rect(20, 20, 80, 80), rect(30, 30, 70, 70)};
  d.marks = {line(40, 50, 60, 50), line(22, 22, 25, 25), rect(2, 2, 8, 8), line(150, 0, 160, 0)};
  const ImportResult r = finish(d, "f.dxf");
  ASSERT_EQ(r.parts.size(), 2u);
  // The parts are told apart by area, 10000 - 3600 = 6400 for the frame against 1600 for the inner
  // one, so the test does not rely on their order.
  const geometry::Part& frame = r.parts[0].area_mm2 > r.parts[1].area_mm2 ? r.parts[0] : r.parts[1];
  const geometry::Part& inner = &frame == &r.parts[0] ? r.parts[1] : r.parts[0];
  // One of the two is the line in the frame's empty hole, the other is the closed square on the
  // frame itself. The square was given later but is stored first.
  ASSERT_EQ(frame.marks.size(), 2u);
  EXPECT_TRUE(frame.marks[0].pline.closed);  // closed loops come before open lines
  EXPECT_FALSE(frame.marks[1].pline.closed);
  ASSERT_EQ(inner.marks.size(), 1u);
  EXPECT_EQ(inner.marks[0].pline, line(40, 50, 60, 50));
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].code, IssueCode::MarksLeftOut);
}

TEST(FinishImport, FeaturesByKind) {
  ImportedDrawing d;
  d.contours = {rect(0, 0, 100, 100), rect(200, 0, 300, 100)};
  // The circle is turned clockwise to show that the finished outline comes out counter-clockwise
  // however it was drawn.
  Pline clockwise = circle_pline({20, 20}, 4);
  kernel::pline_invert(clockwise);
  // The two squares on POCKET_6 are nested, so the outer becomes the outline and the inner an
  // island of one feature. The POCKET_2 rectangle runs from x = 90 to 210, over the gap between
  // the parts, so neither part holds all of it.
  d.features = {
      feature_layer("DRILL_8mm", FeatureKind::Drill, {clockwise}, 8.0),
      feature_layer("POCKET_6", FeatureKind::Pocket, {rect(40, 40, 80, 80), rect(50, 50, 60, 60)}, 6.0),
      feature_layer("ENGRAVE", FeatureKind::Engrave, {line(210, 10, 250, 10), rect(220, 20, 230, 30)}),
      // Across both parts: counted outside.
      feature_layer("POCKET_2", FeatureKind::Pocket, {rect(90, 40, 210, 60)}, 2.0),
  };
  const ImportResult r = finish(d);
  ASSERT_EQ(r.parts.size(), 2u);
  const auto& left = r.parts[0].features;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].kind, FeatureKind::Drill);
  EXPECT_EQ(left[0].layer, "DRILL_8mm");
  EXPECT_EQ(left[0].depth_mm, 8.0);
  // A positive signed area means counter-clockwise.
  EXPECT_GT(kernel::pline_signed_area(left[0].outline), 0.0);
  EXPECT_TRUE(left[0].islands.empty());
  EXPECT_EQ(left[1].kind, FeatureKind::Pocket);
  EXPECT_EQ(left[1].depth_mm, 6.0);
  ASSERT_EQ(left[1].islands.size(), 1u);
  EXPECT_EQ(left[1].islands[0].id, 1u);
  EXPECT_EQ(left[1].islands[0].role, ContourRole::Hole);
  // The box shows that the outline is the 40 by 40 square and not the one nested in it.
  EXPECT_EQ(kernel::pline_extents(left[1].outline), (kernel::Rect{{40, 40}, {80, 80}}));

  const auto& right = r.parts[1].features;
  ASSERT_EQ(right.size(), 2u);
  // Loops first, then open lines; no warning for the open line.
  EXPECT_EQ(right[0].kind, FeatureKind::Engrave);
  EXPECT_TRUE(right[0].outline.closed);
  EXPECT_EQ(right[1].kind, FeatureKind::Engrave);
  EXPECT_EQ(right[1].outline, line(210, 10, 250, 10));
  EXPECT_EQ(right[1].depth_mm, std::nullopt);

  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].message,
            "1 pocket, drill or engraving feature is outside every part, so Torvane left them out.");
}

TEST(FinishImport, NoClosedContourLeavesEverythingOutside) {
  ImportedDrawing d;
  d.contours = {line(0, 0, 10, 0)};
  // The closed square is a mark, and marks do not make parts, so with no closed contour there is
  // nothing to hold any of these shapes.
  d.marks = {line(1, 1, 2, 2), rect(0, 0, 5, 5)};
  d.features = {feature_layer("ENGRAVE", FeatureKind::Engrave, {line(0, 3, 4, 3)}),
                feature_layer("DRILL", FeatureKind::Drill, {circle_pline({2, 2}, 1)})};
  const ImportResult r = finish(d);
  EXPECT_TRUE(r.parts.empty());
  ASSERT_EQ(r.issues.size(), 3u);
  EXPECT_EQ(r.issues[0].message, "2 mark lines are outside every part, so Torvane left them out.");
  EXPECT_EQ(r.issues[1].message,
            "2 pocket, drill or engraving features are outside every part, so Torvane left them out.");
  EXPECT_EQ(r.issues[2].code, IssueCode::OpenContour);
  // An open line is reported at its midpoint, here halfway between (0, 0) and (10, 0).
  EXPECT_EQ(r.issues[2].at, (P{5, 0}));
}

TEST(FinishImport, OpenContours) {
  ImportedDrawing d;
  d.contours = {
      rect(0, 0, 100, 100),
      line(10, 10, 30, 10),                                                           // inside the first part
      kernel::pline_from_points(std::vector<P>{{200, 0}, {300, 0}, {300, 100}, {200, 100}}, false),  // not closed
      line(500, 0, 520, 0),                                                           // in no part
  };
  const ImportResult r = finish(d);
  ASSERT_EQ(r.parts.size(), 2u);

  const geometry::Part& first = r.parts[0];
  // An open line inside a part is kept with the part, and the error goes on the part's own list
  // with the part's id. It does not show up again in the import's list.
  ASSERT_EQ(first.open_lines.size(), 1u);
  EXPECT_EQ(first.open_lines[0].at, (P{20, 10}));
  ASSERT_EQ(first.issues.size(), 1u);
  EXPECT_EQ(first.issues[0].severity, Severity::Error);
  EXPECT_EQ(first.issues[0].code, IssueCode::OpenContour);
  EXPECT_EQ(first.issues[0].message, "This contour is open. Fix it in CAD and re-import.");
  EXPECT_EQ(first.issues[0].at, (P{20, 10}));
  EXPECT_EQ(first.issues[0].part_id, first.id);

  // The outline that did not close gives its own part the error.
  const geometry::Part& second = r.parts[1];
  ASSERT_EQ(second.issues.size(), 1u);
  EXPECT_EQ(second.issues[0].code, IssueCode::OpenContour);
  EXPECT_EQ(second.issues[0].part_id, second.id);
  // The test asks just that there is a point, so the place reported on an unclosed outline can
  // change without breaking it.
  EXPECT_TRUE(second.issues[0].at.has_value());

  // The line at x = 500 is in no part, so it is the one open contour reported for the whole
  // import, without a part id.
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].code, IssueCode::OpenContour);
  EXPECT_EQ(r.issues[0].at, (P{510, 0}));
  EXPECT_EQ(r.issues[0].part_id, std::nullopt);
}

TEST(FinishImport, RandomIdsAreFreshVersion4) {
  ImportedDrawing d;
  d.contours = {rect(0, 0, 10, 10), rect(20, 0, 30, 10)};
  // No id source is passed here, so this call uses the random default that the finish helper
  // replaces with counted ids.
  const ImportResult r = finish_import(d, "a.dxf");
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_NE(r.parts[0].id, r.parts[1].id);
  for (const auto& part : r.parts) {
    // The high four bits of byte 6 hold the UUID version, and the top two bits of byte 8 hold the
    // variant, which must be binary 10.
    EXPECT_EQ(part.id.bytes[6] >> 4, 4);
    EXPECT_EQ(part.id.bytes[8] & 0xc0, 0x80);
  }
}

}  // namespace
}  // namespace torvane::io

namespace torvane::io {
namespace {

// A whole drawing through the step with pinned ids, compared with the parts
// as the job document would store them. Set TORVANE_UPDATE_GOLDEN=1 to write
// the fixture again after a deliberate change.
TEST(FinishImport, GoldenParts) {
  ImportedDrawing d;
  d.sha256 = "5f0c1d2e3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5";
  d.units_used = Units::mm;
  d.units_detected = Units::mm;
  Pline hole = circle_pline({70, 40}, 8);
  kernel::pline_invert(hole);
  // The third contour is an open line inside the plate, so the first part carries an open line and
  // its error in the stored text.
  d.contours = {rect(0, 0, 100, 80), hole, line(10, 70, 30, 70), rect(150, 0, 200, 50)};
  d.marks = {line(10, 10, 40, 10), line(160, 45, 190, 45)};
  // The pocket and its round island fall in the second part, the drill and the engraved arc in the
  // first, so both parts carry features of their own.
  d.features = {
      feature_layer("POCKET_4", FeatureKind::Pocket, {rect(155, 5, 195, 35), circle_pline({175, 20}, 5)}, 4.0),
      feature_layer("DRILL", FeatureKind::Drill, {circle_pline({20, 40}, 2.5)}),
      feature_layer("ENGRAVE_0.5", FeatureKind::Engrave, {arc_pline({30, 20}, {50, 20}, 0.4)}, 0.5),
  };
  const ImportResult r = finish(d, "plate.DXF");
  // The open line's error is on its part, so the import's own list stays empty.
  EXPECT_TRUE(r.issues.empty());
  std::string text;
  for (const geometry::Part& part : r.parts) text += geometry::serialize_part_pretty(part);

  const std::string path = std::string(TORVANE_TEST_DATA) + "/finish_import/plate_parts.json";
  // Any value turns this on, even 0 or an empty one. The test then reads back what it has just
  // written, so a run with the variable set does not compare with the earlier fixture.
  if (std::getenv("TORVANE_UPDATE_GOLDEN") != nullptr) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream in(path, std::ios::binary);
  // A fixture that cannot be opened stops the test here with its path, instead of a comparison
  // with empty text.
  ASSERT_TRUE(in) << path;
  // The extra parentheses round the first argument keep this from being parsed as a function
  // declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace torvane::io
