// The SVG reader: size in millimetres, layers and labels, the pixel warning,
// the path rules, drill circles, skipped text and images, refused files, and
// real drawings saved by Inkscape.
#include "io/svg_read.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "io/svg_labels.hpp"

namespace torvane::io {
namespace {

using geometry::IssueCode;
using kernel::Pline;

// Feeds small SVG documents to read_svg and checks the drawing that comes back: contours to cut,
// marks, feature layers and issues. Most tests wrap a body with doc and unwrap the result with
// read_ok; later ones call the path flattener and the label reader directly, and the last imports
// saved files from disk. With this default root one user unit is one millimetre, so numbers in a
// body can be compared directly with the output, except that y changes sign.
constexpr const char* mm_root = R"~(width="100mm" height="100mm" viewBox="0 0 100 100")~";

std::string doc(const std::string& body, const std::string& root_attrs = mm_root) {
  return R"~(<svg xmlns="http://www.w3.org/2000/svg" )~"
         R"~(xmlns:ink="http://www.inkscape.org/namespaces/inkscape" )~" +
         root_attrs + ">" + body + "</svg>";
}

ImportedDrawing read_ok(const std::string& bytes, const ImportOptions& options = {}) {
  auto d = read_svg(bytes, options);
  // The streamed detail is evaluated only when the check fails, so error() is not touched on
  // success. A failed read then returns an empty drawing, and the calling test goes on to its own
  // checks.
  EXPECT_TRUE(d) << std::get<ImportError::Svg>(d.error().value).detail;
  return d ? *d : ImportedDrawing{};
}

std::size_t count_code(const ImportedDrawing& d, IssueCode code) {
  std::size_t n = 0;
  for (const auto& i : d.issues) n += i.code == code ? 1 : 0;
  return n;
}

TEST(SvgRead, RectInMillimetreDocument) {
  const auto d = read_ok(doc(R"~(<rect width="100" height="50"/>)~",
                             R"~(width="100mm" height="50mm" viewBox="0 0 100 50")~"));
  ASSERT_EQ(d.contours.size(), 1U);
  const auto box = kernel::pline_extents(d.contours[0]);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min.x, 0.0, 1e-4);
  EXPECT_NEAR(box->max.x, 100.0, 1e-4);
  // SVG y grows downwards and the drawing's y grows upwards, so a rectangle from 0 to 50 lands
  // between -50 and 0.
  EXPECT_NEAR(box->min.y, -50.0, 1e-4);
  EXPECT_NEAR(box->max.y, 0.0, 1e-4);
  EXPECT_TRUE(d.contours[0].closed);
  EXPECT_TRUE(d.issues.empty());
  EXPECT_EQ(d.units_used, geometry::Units::mm);
  EXPECT_EQ(d.units_detected, geometry::Units::mm);
  // The fingerprint is taken over the input bytes, so the same document text has to be built again
  // here.
  EXPECT_EQ(d.sha256, file_fingerprint(doc(R"~(<rect width="100" height="50"/>)~",
                                           R"~(width="100mm" height="50mm" viewBox="0 0 100 50")~")));
}

TEST(SvgRead, LayerNamesAndRules) {
  ImportOptions opts;
  opts.ignore_layers = {"IGNORED"};
  opts.mark_layers = {"Cut outline", "MARK"};
  struct Case {
    const char* body;
    bool classify;
    std::size_t contours, marks;
    const char* feature;  // the one feature layer's name, or null
    std::size_t warnings;
  };
  // An Inkscape label takes precedence over the id. A group that matches no rule takes the rule of
  // the nearest enclosing group that does, so "inner" is dropped with IGNORED, while MARK inside
  // IGNORED is still a mark. The two "pocketx" rows show that the warning comes once per layer,
  // not once per path, and only when classifying by name.
  const std::vector<Case> cases = {
      {R"~(<g id="layer1" ink:label="Cut outline"><path d="M0 0 L1 1"/></g>)~", false, 0, 1, nullptr, 0},
      {R"~(<g id="MARK"><path d="M0 0 L1 1"/></g>)~", false, 0, 1, nullptr, 0},
      {R"~(<g id="MARK"><g><path d="M0 0 L1 1"/></g></g>)~", false, 0, 1, nullptr, 0},
      {R"~(<g><path d="M0 0 L1 1"/></g>)~", false, 1, 0, nullptr, 0},
      {R"~(<g id="IGNORED"><g id="inner"><path d="M0 0 L1 1"/></g></g>)~", false, 0, 0, nullptr, 0},
      {R"~(<g id="IGNORED"><g id="MARK"><path d="M0 0 L1 1"/></g></g>)~", false, 0, 1, nullptr, 0},
      {R"~(<g id="l2" ink:label="POCKET_6"><path d="M0 0 L1 1"/></g>)~", true, 0, 0, "POCKET_6", 0},
      {R"~(<g id="pocketx"><path d="M0 0 L1 1"/><path d="M0 0 L2 2"/></g>)~", true, 2, 0, nullptr, 1},
      {R"~(<g id="pocketx"><path d="M0 0 L1 1"/><path d="M0 0 L2 2"/></g>)~", false, 2, 0, nullptr, 0},
      // A label in another namespace is not Inkscape's.
      {R"~(<g xmlns:ink="urn:other" id="MARK" ink:label="Cut outline"><path d="M0 0 L1 1"/></g>)~", false, 0, 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    // The options are shared by all rows, so this flag must be set anew each time round.
    opts.classify_by_name = c.classify;
    const auto d = read_ok(doc(c.body), opts);
    EXPECT_EQ(d.contours.size(), c.contours) << c.body;
    EXPECT_EQ(d.marks.size(), c.marks) << c.body;
    // This has to stop the test on a mismatch, because features[0] is read just below.
    ASSERT_EQ(d.features.size(), c.feature ? 1U : 0U) << c.body;
    if (c.feature) {
      EXPECT_EQ(d.features[0].layer, c.feature);
      // The depth comes from the number at the end of the layer name POCKET_6.
      EXPECT_EQ(d.features[0].depth_mm, 6.0);
    }
    EXPECT_EQ(count_code(d, IssueCode::FeaturesLeftOut), c.warnings) << c.body;
  }
}

TEST(SvgRead, PixelWarning) {
  struct Case {
    const char* root;
    bool warned;
  };
  // Both width and height need a physical unit; one that is missing, bare, in px or in percent is
  // enough to warn. Units are matched in lower case only, so 20MM warns, while spaces and tabs
  // around the value are accepted.
  for (const Case c : {Case{R"~(width="210mm" height="297mm")~", false}, Case{R"~(width="210" height="297mm")~", true},
                       Case{R"~(width="210px" height="297mm")~", true}, Case{R"~(width="210mm")~", true},
                       Case{R"~(width="210mm" height="100%")~", true}, Case{R"~(width=" 20mm " height="	20in ")~", false},
                       Case{R"~(width="20MM" height="20mm")~", true}, Case{R"~(width="2pt" height="3pc")~", false}}) {
    const auto d = read_ok(doc("", c.root));
    EXPECT_EQ(count_code(d, IssueCode::UnitsMissing), c.warned ? 1U : 0U) << c.root;
  }
  EXPECT_FALSE(svg_size_is_physical("m"));
  // Only the unit at the end is judged: no number is needed in front of it.
  EXPECT_TRUE(svg_size_is_physical(" mm"));
}

TEST(SvgRead, DoctypeFileReadsWithoutTheXmlPass) {
  ImportOptions opts;
  opts.mark_layers = {"MARK"};
  const auto d = read_ok(
      R"~(<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)~" +
          doc(R"~(<g id="layer1" ink:label="MARK"><path d="M0 0 L1 1"/></g><g id="MARK"><path d="M0 0 L1 1"/></g><text>a</text>)~",
              R"~(width="10" height="10")~"),
      opts);
  EXPECT_EQ(d.contours.size(), 1U);  // its label is not read: layer1 is cut
  // The id still works as a layer name here, because it does not depend on the label being read.
  EXPECT_EQ(d.marks.size(), 1U);
  // Without a doctype, the bare width and the text element would each raise an issue.
  EXPECT_TRUE(d.issues.empty());
}

TEST(SvgRead, RefusedFilesFailWithTheSvgError) {
  // The length is given because the data holds zero bytes, at which a plain C string would end.
  const auto d = read_svg(std::string("\x1F\x8B\x08\x00\x00", 5), {});
  ASSERT_FALSE(d);
  // This must hold before the std::get below, which throws on a different alternative.
  ASSERT_TRUE(std::holds_alternative<ImportError::Svg>(d.error().value));
  EXPECT_EQ(std::get<ImportError::Svg>(d.error().value).detail,
            "it is compressed SVG (SVGZ), which Torvane can't decode; save it as plain SVG");
  EXPECT_FALSE(read_svg("<svg", {}));
}

// The vertices rounded to 1e-4 mm (the points pass through single precision).
std::vector<std::vector<double>> flat(const Pline& pl) {
  std::vector<std::vector<double>> out;
  for (const auto& v : pl.vertices) {
    // Adding 0.0 turns a negative zero, as the y flip can give, into a plain zero for tidy failure
    // output. The bulge is not rounded, so a straight segment must carry exactly 0.
    out.push_back({std::round(v.x * 1e4) / 1e4 + 0.0, std::round(v.y * 1e4) / 1e4 + 0.0, v.bulge});
  }
  return out;
}

TEST(SvgRead, PathRuns) {
  const auto read_d = [](const char* d) { return read_ok(doc(std::string("<path d=\"") + d + "\"/>")).contours; };
  // The path returns to its start before Z. That repeated point is dropped, leaving three vertices
  // and no edge of zero length.
  auto c = read_d("M0 0 L10 0 L10 10 L0 0 Z");
  ASSERT_EQ(c.size(), 1U);
  EXPECT_TRUE(c[0].closed);
  EXPECT_EQ(flat(c[0]), (std::vector<std::vector<double>>{{0, 0, 0}, {10, 0, 0}, {10, -10, 0}}));

  // The trailing move draws nothing and so gives no contour of its own.
  c = read_d("M0 0 L10 0 M20 0");
  ASSERT_EQ(c.size(), 1U);
  EXPECT_FALSE(c[0].closed);
  EXPECT_EQ(c[0].vertices.size(), 2U);

  // After Z the current point is the subpath's start, so the last line becomes a second, open
  // contour from (0, 0).
  c = read_d("M0 0 L10 0 L10 10 Z L20 20");
  ASSERT_EQ(c.size(), 2U);
  EXPECT_TRUE(c[0].closed);
  EXPECT_EQ(c[0].vertices.size(), 3U);
  EXPECT_FALSE(c[1].closed);
  EXPECT_EQ(flat(c[1]), (std::vector<std::vector<double>>{{0, 0, 0}, {20, -20, 0}}));

  // A path with neither fill nor stroke is left out; the same kind of path with a stroke is kept,
  // as checked a few lines below.
  EXPECT_TRUE(read_ok(doc(R"~(<path fill="none" stroke="none" d="M0 0 L5 5"/>)~")).contours.empty());
  // Past single precision: nothing to draw, and no curve fitted on infinities.
  EXPECT_TRUE(read_d("M0 0 L1e39 0").empty());
  // Each number fits single precision, but 1e30 times 1e10 is 1e40, so the overflow appears only
  // once the transform is applied.
  EXPECT_TRUE(read_ok(doc(R"~(<path transform="scale(1e30)" d="M0 0 C1e10 0 0 1e10 1 1"/>)~")).contours.empty());
  EXPECT_EQ(read_ok(doc(R"~(<path fill="none" stroke="#000" d="M0 0 L5 5"/>)~")).contours.size(), 1U);

  // A curve is fitted within 0.01 mm and ends on its end point.
  c = read_d("M0 0 C0 10 10 10 10 0");
  ASSERT_EQ(c.size(), 1U);
  const auto& v = c[0].vertices;
  EXPECT_EQ(v.front().x, 0.0);
  EXPECT_NEAR(v.back().x, 10.0, 1e-5);
  EXPECT_NEAR(v.back().y, 0.0, 1e-5);
  std::vector<kernel::P> curve;
  for (int i = 0; i <= 4000; ++i) {
    const double t = i / 4000.0, u = 1 - t;
    // The cubic's Bernstein form for this path, with y negated to match the imported drawing. The
    // terms of the first two control points are missing from x because their x is 0.
    curve.push_back({3 * u * t * t * 10 + t * t * t * 10, -(3 * u * u * t * 10 + 3 * u * t * t * 10)});
  }
  for (const auto& p : kernel::pline_points_within(c[0], 0.0005)) {
    double best = 1e9;
    for (const auto& q : curve) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    // The extra 0.001 covers the sampling of the curve. Its speed is at most 30, so samples are up
    // to 0.0075 apart and a point 0.01 away may measure about 0.0107.
    EXPECT_LT(best, 0.011);
  }
}

// Forty 75-byte curves that reach 1e30: skipped at once with one issue
// instead of flattening to ten million vertices.
TEST(SvgRead, FarPathsAreSkipped) {
  std::string body;
  // Both end points lie near the origin and only the control points are far away, so testing the
  // end points alone would not catch these.
  for (int i = 0; i < 40; ++i) body += "<path d=\"M0 0 C 1e30 1e30 -1e30 1e30 0 5\"/>";
  body += "<path d=\"M0 0 L 10 0 L 10 10 Z\"/>";
  const ImportedDrawing d = read_ok(doc(body));
  // The ordinary triangle still arrives: skipping works path by path and does not refuse the file.
  ASSERT_EQ(d.contours.size(), 1u);
  std::vector<std::string> issues;
  for (const auto& i : d.issues) issues.push_back(i.message);
  EXPECT_NE(std::find(issues.begin(), issues.end(),
                      "40 path elements lie more than 1,000 km from the origin; they were skipped."),
            issues.end());
}

// A path that would take more vertices than the budget holds gives none and
// leaves the budget as it was; one within it lowers the budget by its count.
TEST(SvgRead, FlatteningKeepsToTheVertexBudget) {
  SvgPath path;
  path.segments = {{SvgSegmentKind::MoveTo, {SvgPoint{0, 0}}},
                   {SvgSegmentKind::CubicTo, {SvgPoint{1e6, 1e6}, SvgPoint{-1e6, 1e6}, SvgPoint{0, 5}}}};
  std::size_t budget = 50;
  // The budget is passed by reference and used as both limit and running balance, so a refused
  // path must not spend part of it.
  EXPECT_FALSE(flatten_svg_path(path, budget));
  EXPECT_EQ(budget, 50u);
  std::size_t unlimited = 10'000'000;
  const auto all = flatten_svg_path(path, unlimited);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  // This shows that the refusal above came from the budget of 50 and not from the path itself.
  EXPECT_GT((*all)[0].vertices.size(), 50u);
  EXPECT_EQ(unlimited, 10'000'000u - (*all)[0].vertices.size());
}

TEST(SvgRead, DrillCirclesAreExact) {
  ImportOptions opts;
  // The empty braces leave the depth unset, which the depth check further down relies on.
  opts.milled_layers = {{"holes", geometry::FeatureKind::Drill, {}},
                        {"pock", geometry::FeatureKind::Pocket, {}}};
  const auto d = read_ok(doc(R"~(<g id="holes"><circle cx="10" cy="10" r="3"/><path d="M0 0 L1 1"/></g>)~"
                             R"~(<g id="pock"><circle cx="10" cy="10" r="3"/></g>)~"),
                         opts);
  ASSERT_EQ(d.features.size(), 2U);
  EXPECT_EQ(d.features[0].kind, geometry::FeatureKind::Drill);
  ASSERT_EQ(d.features[0].contours.size(), 2U);
  const Pline& drill = d.features[0].contours[0];
  ASSERT_EQ(drill.vertices.size(), 2U);
  EXPECT_NEAR(drill.vertices[0].x, 7.0, 1e-4);
  EXPECT_NEAR(drill.vertices[1].x, 13.0, 1e-4);
  EXPECT_NEAR(drill.vertices[0].y, -10.0, 1e-4);
  // Compared exactly: the circle is rebuilt from two half turns, running from 10 - 3 = 7 to 10 + 3
  // = 13, and is not left as fitted arcs.
  EXPECT_EQ(drill.vertices[0].bulge, 1.0);
  EXPECT_EQ(drill.vertices[1].bulge, 1.0);
  EXPECT_EQ(d.features[0].contours[1].vertices.size(), 2U);  // the open line passes unchanged
  EXPECT_FALSE(d.features[0].depth_mm);
  ASSERT_EQ(d.features[1].contours.size(), 1U);
  // The pocket holds the same circle but keeps its fitted form. Rebuilding it gives a different
  // polyline, which shows that the reader does this for the drill layer and not for the pocket.
  EXPECT_NE(d.features[1].contours[0], exact_drill_circle(d.features[1].contours[0]));
}

TEST(SvgRead, TextAndImagesAreCountedAfterLayerWarnings) {
  ImportOptions opts;
  opts.classify_by_name = true;
  const auto d = read_ok(doc(R"~(<text>a</text><g id="pocketx"><path d="M0 0 L1 1"/><text>b</text></g><image href="b.png"/>)~"),
                         opts);
  ASSERT_EQ(d.issues.size(), 3U);
  // The first text element stands before the layer in the document, yet the layer warning comes
  // first: the counts are reported after the layers are done.
  EXPECT_EQ(d.issues[0].code, IssueCode::FeaturesLeftOut);
  EXPECT_EQ(d.issues[1].code, IssueCode::UnsupportedEntity);
  // The total takes in text at the root and text inside a layer.
  EXPECT_EQ(d.issues[1].message, "Skipped 2 text elements. Turn text into paths before exporting.");
  EXPECT_EQ(d.issues[2].message, "Skipped 1 image element. Turn text into paths before exporting.");
  for (const auto& i : d.issues) {
    EXPECT_EQ(i.severity, geometry::Severity::Warning);
    EXPECT_FALSE(i.part_id);
    EXPECT_FALSE(i.at);
  }
}

TEST(SvgRead, LabelsRepeatedIdKeepsTheLast) {
  const auto l = read_svg_labels(doc(R"~(<g id="a" ink:label="one"/><g id="a" ink:label="two"/><text/><ink:text/>)~"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->labels.at("a"), "two");
  // Both text elements count, although the second one has the Inkscape prefix.
  EXPECT_EQ(l->text_count, 2U);
  EXPECT_FALSE(l->pixel_units);
}

}  // namespace
}  // namespace torvane::io

namespace torvane::io {
namespace {

std::string fixture(const std::string& name) {
  // Binary mode keeps the bytes as saved. A file that can't be opened gives an empty string, which
  // the caller checks for.
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/svg/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SvgRead, FilesSavedByInkscapeImport) {
  struct Case {
    const char* file;
    bool has_geometry;
  };
  for (const Case c : {Case{"inkscape_template_default.svg", false}, Case{"inkscape_example_art_nouveau.svg", true},
                       Case{"inkscape_example_gears.svg", true}, Case{"inkscape_example_tesselation.svg", true},
                       Case{"inkscape_tutorial_making_markers.svg", true}}) {
    const std::string bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto d = read_svg(bytes, default_import_layers());
    ASSERT_TRUE(d) << c.file << ": " << std::get<ImportError::Svg>(d.error().value).detail;
    // Contours and marks both count as geometry, since the default layer rules may turn a
    // drawing's paths into marks.
    EXPECT_EQ(!d->contours.empty() || !d->marks.empty(), c.has_geometry) << c.file;
    for (const auto& pl : d->contours) {
      for (const auto& v : pl.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.file;
    }
  }
}

}  // namespace
}  // namespace torvane::io
