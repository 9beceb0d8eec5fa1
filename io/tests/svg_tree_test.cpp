// The SVG resolver: path data, arcs, transforms, viewports, use and symbol,
// styles, the failures and the safety limits.
#include "io/svg_tree.hpp"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "io/svg_values.hpp"

namespace torvane::io {
namespace {

using K = SvgSegmentKind;

// Tests the SVG resolver from the bottom up: path data and arcs become absolute segments,
// transforms and lengths become numbers, and parse_svg_tree combines them into a tree of groups,
// paths, text and images. The tree tests build a document with this helper, list its paths with
// paths() and compare end points in document pixels through end_px, which applies each path's
// transform. The root here has no viewBox, so one user unit is one pixel unless a test passes its
// own root attributes.
std::string doc(const std::string& body, const std::string& root_attrs = R"~(width="100" height="100")~") {
  return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~" +
         root_attrs + ">" + body + "</svg>";
}

// Every path of the tree, depth first.
void collect(const SvgGroup& g, std::vector<const SvgPath*>& out) {
  // Children are visited in document order, so tests can pick a path by its position in the
  // source.
  for (const auto& c : g.children) {
    if (const auto* sub = std::get_if<SvgGroup>(&c.value)) collect(*sub, out);
    if (const auto* p = std::get_if<SvgPath>(&c.value)) out.push_back(p);
  }
}

// The pointers refer into the tree, which must outlive the returned list.
std::vector<const SvgPath*> paths(const SvgTree& t) {
  std::vector<const SvgPath*> out;
  collect(t.root, out);
  return out;
}

// The end point of a segment in document pixels.
SvgPoint end_px(const SvgPath& p, std::size_t i) {
  const SvgSegment& s = p.segments.at(i);
  // The end point is the last one in use: index 2 for a cubic, 1 for a quadratic, 0 for a move or
  // line. A Close segment has no end point of its own, so don't ask for one.
  const std::size_t k = s.kind == K::CubicTo ? 2 : s.kind == K::QuadTo ? 1 : 0;
  return p.transform.apply(s.p[k]);
}

void expect_near(SvgPoint a, double x, double y, double tol = 1e-3) {
  EXPECT_NEAR(a.x, x, tol);
  EXPECT_NEAR(a.y, y, tol);
}

TEST(SvgPathData, CommandsResolveToAbsoluteSegments) {
  struct Case {
    const char* d;
    std::vector<std::pair<K, SvgPoint>> want;  // kind and end point
  };
  // Pairs after a move are lines, relative if the move was: "m1 2 3 4" reaches (1 + 3, 2 + 4) =
  // (4, 6). Numbers may touch where the split is clear, so "1.5.5-2e1,3" reads as 1.5, 0.5, -20
  // and 3. Data that does not begin with a move gives no segments.
  const std::vector<Case> cases = {
      {"M1 2 L3 4", {{K::MoveTo, {1, 2}}, {K::LineTo, {3, 4}}}},
      {"m1 2 3 4 l1 1", {{K::MoveTo, {1, 2}}, {K::LineTo, {4, 6}}, {K::LineTo, {5, 7}}}},
      {"M0 0 H5 v3 h-1 V0", {{K::MoveTo, {0, 0}}, {K::LineTo, {5, 0}}, {K::LineTo, {5, 3}}, {K::LineTo, {4, 3}}, {K::LineTo, {4, 0}}}},
      {"M0,0L1.5.5-2e1,3", {{K::MoveTo, {0, 0}}, {K::LineTo, {1.5F, 0.5F}}, {K::LineTo, {-20, 3}}}},
      // After a close, a drawing command starts from the subpath's start.
      {"M1 1 L5 1 Z l2 2", {{K::MoveTo, {1, 1}}, {K::LineTo, {5, 1}}, {K::Close, {}}, {K::MoveTo, {1, 1}}, {K::LineTo, {3, 3}}}},
      // Everything before an error is kept.
      {"M0 0 L1 1 L2 # L3 3", {{K::MoveTo, {0, 0}}, {K::LineTo, {1, 1}}}},
      {"L1 1", {}},
  };
  for (const auto& c : cases) {
    const auto seg = parse_svg_path_data(c.d);
    // The sizes must agree before the loop, which indexes the expected list by the parsed one.
    ASSERT_EQ(seg.size(), c.want.size()) << c.d;
    for (std::size_t i = 0; i < seg.size(); ++i) {
      EXPECT_EQ(seg[i].kind, c.want[i].first) << c.d << " #" << i;
      if (seg[i].kind != K::Close) {
        const std::size_t k = seg[i].kind == K::CubicTo ? 2 : seg[i].kind == K::QuadTo ? 1 : 0;
        EXPECT_EQ(seg[i].p[k], c.want[i].second) << c.d << " #" << i;
      }
    }
  }
}

TEST(SvgPathData, SmoothCurvesReflectTheLastControlPoint) {
  const auto s = parse_svg_path_data("M0 0 C1 2 3 2 4 0 s3 -2 4 0 Q10 2 12 0 t4 0 M0 0 S1 1 2 0");
  ASSERT_EQ(s.size(), 7U);
  EXPECT_EQ(s[2].kind, K::CubicTo);
  EXPECT_EQ(s[2].p[0], (SvgPoint{5, -2}));  // reflection of (3, 2) about (4, 0)
  EXPECT_EQ(s[2].p[1], (SvgPoint{7, -2}));
  EXPECT_EQ(s[2].p[2], (SvgPoint{8, 0}));
  EXPECT_EQ(s[4].kind, K::QuadTo);
  // The control point (10, 2) reflected about (12, 0) gives (14, -2); the relative end is 12 + 4 =
  // 16.
  EXPECT_EQ(s[4].p[0], (SvgPoint{14, -2}));
  EXPECT_EQ(s[4].p[1], (SvgPoint{16, 0}));
  // S after a move takes the current point as its first control point.
  EXPECT_EQ(s[6].p[0], (SvgPoint{0, 0}));
}

TEST(SvgPathData, ArcsBecomeQuarterCubicsOnTheRightCircle) {
  // From (0, 0) to (10, 0) on circles of radius 10: centre (5, ±8.66).
  const double h = std::sqrt(75.0);
  struct Case {
    bool large, sweep;
    double cy;
    std::size_t pieces;
  };
  // The short arc turns 60 degrees and fits in one cubic. The long one turns 300 degrees and needs
  // four pieces of at most 90. The centre changes sides when either flag changes, and stays put
  // when both do.
  for (const Case c : {Case{false, false, -h, 1}, Case{false, true, h, 1}, Case{true, false, h, 4},
                       Case{true, true, -h, 4}}) {
    std::vector<SvgSegment> seg;
    append_svg_arc(seg, 0, 0, 10, 10, 0, c.large, c.sweep, 10, 0);
    ASSERT_EQ(seg.size(), c.pieces);
    SvgPoint from{0, 0};
    for (const auto& s : seg) {
      ASSERT_EQ(s.kind, K::CubicTo);
      for (double t : {0.25, 0.5, 0.75}) {
        const double u = 1 - t;
        const double x = u * u * u * from.x + 3 * u * u * t * s.p[0].x + 3 * u * t * t * s.p[1].x + t * t * t * s.p[2].x;
        const double y = u * u * u * from.y + 3 * u * u * t * s.p[0].y + 3 * u * t * t * s.p[1].y + t * t * t * s.p[2].y;
        // Points inside each cubic are measured against the expected centre. The end points alone
        // would not do, as they lie on both candidate circles.
        EXPECT_NEAR(std::hypot(x - 5, y - c.cy), 10.0, 0.01);
      }
      from = s.p[2];
    }
    // The end is compared exactly, because the next path command continues from it.
    EXPECT_EQ(from, (SvgPoint{10, 0}));
  }
  std::vector<SvgSegment> seg;
  append_svg_arc(seg, 0, 0, 1, 1, 0, false, true, 10, 0);  // radius too small: scaled up
  // A radius of 1 can't span a chord of 10, so it grows to 5. That makes the arc a half turn, in
  // two quarter pieces.
  EXPECT_EQ(seg.size(), 2U);
  seg.clear();
  // A zero radius turns the arc into a straight line to its end point.
  append_svg_arc(seg, 0, 0, 0, 5, 0, false, true, 10, 0);
  ASSERT_EQ(seg.size(), 1U);
  EXPECT_EQ(seg[0].kind, K::LineTo);
  seg.clear();
  // An arc that ends where it starts adds nothing at all.
  append_svg_arc(seg, 3, 3, 5, 5, 0, false, true, 3, 3);
  EXPECT_TRUE(seg.empty());
}

TEST(SvgValues, TransformsAndLengths) {
  const auto apply = [](const SvgMatrix& m, double x, double y) {
    return SvgPoint{static_cast<float>(m.a * x + m.c * y + m.e), static_cast<float>(m.b * x + m.d * y + m.f)};
  };
  // The offset from the pivot, (10, 0), turns to (0, 10), which gives (10, 20).
  expect_near(apply(*parse_svg_transform("rotate(90 10 10)"), 20, 10), 10, 20);
  // The rightmost transform acts first: 1 is scaled to 2 and then moved to 7. The other order
  // would give 12.
  expect_near(apply(*parse_svg_transform("translate(5) scale(2,3)"), 1, 1), 7, 3);
  expect_near(apply(*parse_svg_transform("skewX(45)"), 0, 10), 10, 10);
  expect_near(apply(*parse_svg_transform("skewY(45)"), 10, 0), 10, 10);
  expect_near(apply(*parse_svg_transform("matrix(1 2 3 4 5 6)"), 1, 1), 9, 12);
  // Rotate takes an angle alone or an angle with both pivot coordinates; two numbers are refused.
  EXPECT_FALSE(parse_svg_transform("rotate(1 2)"));
  EXPECT_FALSE(parse_svg_transform("spin(3)"));
  // Absolute units resolve at 96 pixels to the inch. The second argument is the length that a
  // percentage refers to, so 0 does no harm here.
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length(" 25.4mm "), 0), 96.0, 1e-9);
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length("1in"), 0), 96.0, 1e-9);
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length("72pt"), 0), 96.0, 1e-9);
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length("6pc"), 0), 96.0, 1e-9);
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length("2.54cm"), 0), 96.0, 1e-9);
  EXPECT_NEAR(svg_length_to_user(*parse_svg_length("50%"), 300), 150.0, 1e-9);
  EXPECT_FALSE(parse_svg_length("12 apples"));
}

TEST(SvgTree, TransformsNestFromTheRootDown) {
  const auto t = parse_svg_tree(doc(
      R"~(<g transform="translate(10 0)"><g transform="rotate(90 5 5)"><path d="M10 5 L5 10"/></g></g>)~"
      R"~(<g transform="skewX(45)"><path transform="scale(2)" d="M0 5"/></g>)~"));
  ASSERT_TRUE(t) << t.error();
  const auto p = paths(*t);
  ASSERT_EQ(p.size(), 2U);
  // Inner transforms act first: (10, 5) turns about (5, 5) to (5, 10), and then the outer group
  // moves it to (15, 10).
  expect_near(end_px(*p[0], 0), 15, 10);
  expect_near(end_px(*p[0], 1), 10, 5);
  // The path's own scale gives (0, 10); the group's skew then adds y to x.
  expect_near(end_px(*p[1], 0), 10, 10);
}

TEST(SvgTree, ViewBoxAndPreserveAspectRatio) {
  // Root: 100mm x 50mm over 0 0 100 50, so one user unit is a millimetre.
  auto t = parse_svg_tree(doc(R"~(<rect width="100" height="50"/>)~",
                              R"~(width="100mm" height="50mm" viewBox="0 0 100 50")~"));
  ASSERT_TRUE(t) << t.error();
  EXPECT_NEAR(t->width_px, 100 * 96 / 25.4, 1e-9);
  // Segment 2 of a plain rectangle ends at the corner opposite its start, here (100, 50) in user
  // units.
  expect_near(end_px(*paths(*t)[0], 2), 100 * 96 / 25.4, 50 * 96 / 25.4, 1e-3);

  // A nested 20 x 10 viewport over a 10 x 10 box: meet centres, slice fills.
  struct Case {
    const char* par;
    double x0, y0, scale;
  };
  // Meet takes the smaller ratio, min(20/10, 10/10) = 1, and leaves 10 units of spare width, so
  // xMid starts at 5. Slice takes the larger, 2, and the content is 10 units too tall, so yMid
  // starts at -5 and yMax at -10.
  for (const Case c : {Case{"xMidYMid meet", 5, 0, 1}, Case{"xMinYMin meet", 0, 0, 1},
                       Case{"xMaxYMax meet", 10, 0, 1}, Case{"xMidYMid slice", 0, -5, 2},
                       Case{"xMinYMax slice", 0, -10, 2}}) {
    t = parse_svg_tree(doc(std::string(R"~(<svg x="0" y="0" width="20" height="10" viewBox="0 0 10 10" preserveAspectRatio=")~") +
                           c.par + R"~("><path d="M0 0 L10 10"/></svg>)~"));
    ASSERT_TRUE(t) << t.error();
    const auto p = paths(*t);
    ASSERT_EQ(p.size(), 1U);
    expect_near(end_px(*p[0], 0), c.x0, c.y0);
    expect_near(end_px(*p[0], 1), c.x0 + 10 * c.scale, c.y0 + 10 * c.scale);
  }
  t = parse_svg_tree(doc(R"~(<svg width="20" height="10" viewBox="0 0 10 10" preserveAspectRatio="none"><path d="M10 10"/></svg>)~"));
  ASSERT_TRUE(t);
  // With "none" each axis scales by itself: x by 2 and y by 1.
  expect_near(end_px(*paths(*t)[0], 0), 20, 10);
}

TEST(SvgTree, UseAndSymbol) {
  const auto t = parse_svg_tree(doc(
      R"~(<defs><g id="part" transform="translate(1 0)"><path d="M0 0 L1 0"/></g>)~"
      R"~(<symbol id="sym" viewBox="0 0 10 10"><path d="M10 10"/></symbol></defs>)~"
      R"~(<use id="copy" xlink:href="#part" x="10" y="20" transform="scale(2)"/>)~"
      R"~(<use href="#sym" width="20" height="20"/>)~"
      R"~(<symbol><path d="M0 0 L9 9"/></symbol>)~"));
  ASSERT_TRUE(t) << t.error();
  const auto p = paths(*t);
  // Content of defs is drawn only through a use, and the symbol that nothing refers to is not
  // drawn.
  ASSERT_EQ(p.size(), 2U);
  expect_near(end_px(*p[0], 0), 22, 40);  // scale(2) translate(10 20) translate(1 0)
  // The symbol's box of 10 is fitted to the use's 20, which doubles the point.
  expect_near(end_px(*p[1], 0), 20, 20);
  // The use is the root's first child, so the defs before it leaves no node. Its group keeps its
  // own id and wraps the referenced group, so both ids remain available for lookup.
  const auto& use = std::get<SvgGroup>(t->root.children.at(0).value);
  EXPECT_EQ(use.id, "copy");
  EXPECT_EQ(std::get<SvgGroup>(use.children.at(0).value).id, "part");
}

TEST(SvgTree, ShapesBecomePaths) {
  const auto t = parse_svg_tree(doc(
      R"~(<rect x="1" y="2" width="10" height="6" rx="2"/><circle cx="5" cy="5" r="3"/>)~"
      R"~(<ellipse cx="5" cy="5" rx="4" ry="2"/><line x1="1" y1="1" x2="4" y2="5"/>)~"
      R"~(<polyline points="0,0 1,0 1,1 7"/><polygon points="0 0 2 0 2 2"/>)~"
      R"~(<rect width="0" height="5"/><circle r="-1"/>)~"));
  ASSERT_TRUE(t) << t.error();
  const auto p = paths(*t);
  // Eight shapes give six paths: the rectangle without width and the circle with a negative radius
  // are dropped.
  ASSERT_EQ(p.size(), 6U);
  // Rounded rect: move, 4 sides, 4 corners, close; the rx alone sets ry.
  ASSERT_EQ(p[0]->segments.size(), 10U);
  expect_near(end_px(*p[0], 0), 3, 2);
  // The top side ends at (9, 2), and the first corner then ends 2 further right and down, at (11,
  // 4).
  expect_near(end_px(*p[0], 2), 11, 4);
  ASSERT_EQ(p[1]->segments.size(), 6U);
  // The circle starts at its rightmost point, (8, 5), and its first quarter goes to the largest y.
  expect_near(end_px(*p[1], 1), 5, 8);
  expect_near(end_px(*p[2], 2), 1, 5);
  EXPECT_EQ(p[3]->segments.size(), 2U);
  EXPECT_EQ(p[4]->segments.size(), 3U);  // the odd number is left out
  EXPECT_EQ(p[5]->segments.back().kind, K::Close);
}

TEST(SvgTree, StylesDecideVisibility) {
  const auto t = parse_svg_tree(doc(
      R"~(<style>.hole { fill: none } #keep { stroke: red } path.x { fill: none; stroke: none }</style>)~"
      R"~(<path d="M0 0 L1 1"/>)~"                                        // default black fill
      R"~(<path class="hole" d="M0 0 L1 1"/>)~"                          // no fill, no stroke
      R"~(<path class="hole" id="keep" d="M0 0 L1 1"/>)~"                // stroke from the id rule
      R"~(<path class="hole" style="fill:#000" d="M0 0 L1 1"/>)~"        // style attribute wins
      R"~(<path class="x" fill="red" d="M0 0 L1 1"/>)~"                  // sheet beats attribute
      R"~(<g fill="none"><path d="M0 0 L1 1"/></g>)~"                    // inherited
      R"~(<g visibility="hidden"><path d="M0 0 L1 1"/><path visibility="visible" d="M0 0 L1 1"/></g>)~"
      R"~(<g style="display:none"><path d="M0 0 L1 1"/><image/></g>)~"
      R"~(<g display="none"><path d="M0 0 L1 1"/></g><text>hi</text><image/>)~"));
  ASSERT_TRUE(t) << t.error();
  const auto p = paths(*t);
  std::vector<bool> visible;
  for (const auto* path : p) visible.push_back(path->visible);
  // The two kinds of hiding differ. Paths without paint or with hidden visibility stay in the
  // tree, marked not visible, and a child can turn visibility back on. Paths under display none
  // are missing from the tree, so the list has eight entries and not ten.
  EXPECT_EQ(visible, (std::vector<bool>{true, false, true, true, false, false, false, true}));
  // Guards the subtraction below, which would wrap round for fewer than two children.
  ASSERT_GE(t->root.children.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<SvgText>(t->root.children[t->root.children.size() - 2].value));
  EXPECT_TRUE(std::holds_alternative<SvgImage>(t->root.children.back().value));
}

TEST(SvgTree, NotDrawnContentAndSwitch) {
  const auto t = parse_svg_tree(doc(
      R"~(<defs><path d="M0 0 L1 1"/></defs><clipPath><path d="M0 0 L1 1"/></clipPath>)~"
      R"~(<mask><path d="M0 0 L1 1"/></mask><pattern><path d="M0 0 L1 1"/></pattern>)~"
      R"~(<marker><path d="M0 0 L1 1"/></marker><metadata><path d="M0 0 L1 1"/></metadata>)~"
      R"~(<switch><foreignObject/><path d="M0 0 L2 2"/><path d="M0 0 L3 3"/></switch>)~"));
  ASSERT_TRUE(t) << t.error();
  const auto p = paths(*t);
  ASSERT_EQ(p.size(), 1U);
  // The switch passes over foreignObject, takes the next child and ignores the rest, so the path
  // to (3, 3) is absent.
  expect_near(end_px(*p[0], 1), 2, 2);
}

TEST(SvgTree, RefusedFiles) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  std::string nested_use = R"~(<path id="u0" d="M0 0 L1 1"/>)~";
  // Each level uses the level below ten times, so about a hundred use elements would expand to
  // 10^10 paths. The limit therefore has to count expanded elements, not those written in the
  // file.
  for (int level = 1; level <= 10; ++level) {
    nested_use += "<g id=\"u" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i) nested_use += "<use href=\"#u" + std::to_string(level - 1) + "\"/>";
    nested_use += "</g>";
  }
  std::string deep;
  // Nesting this deep must end in an error and not exhaust the call stack.
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  deep += "<path d='M0 0 L1 1'/>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  // The error text is compared in full, so changing a message means changing it here too. The
  // width 1e999 is beyond the range of a double and is refused like a zero or negative size.
  const std::vector<Case> cases = {
      {"\x1F\x8B\x08\x00", "it is compressed SVG (SVGZ), which Torvane can't decode; save it as plain SVG"},
      {doc("<path d='M0 0'/>\xFF"), "provided data has not an UTF-8 encoding"},
      {"<svg><g></svg>", "SVG data parsing failed cause Start-end tags mismatch"},
      {"", "SVG data parsing failed cause No document element found"},
      {doc("", R"~(width="0" height="10")~"), "SVG has an invalid size"},
      {doc("", R"~(width="10" height="-1mm")~"), "SVG has an invalid size"},
      {doc("", R"~(width="1e999" height="10")~"), "SVG has an invalid size"},
      {doc(nested_use), "the maximum number of SVG elements has been reached"},
      {doc(deep), "SVG data parsing failed cause elements nested too deep"},
  };
  for (const auto& c : cases) {
    const auto t = parse_svg_tree(c.bytes);
    // Only the start of the document is printed, since the nested cases are very long.
    ASSERT_FALSE(t) << c.bytes.substr(0, 80);
    EXPECT_EQ(t.error(), c.error);
  }
}

TEST(SvgTree, OnlySameDocumentReferencesAreFollowed) {
  const auto t = parse_svg_tree(
      R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY ext SYSTEM "b.svg">]>)~" +
      doc(R"~(<style>@import url(b.css); path { fill: none }</style>)~"
          R"~(<use href="b.svg#r"/><use xlink:href="file:///etc/passwd#r"/><image href="b.png"/>)~"
          R"~(<g id="a"><use href="#a"/><path d="M0 0 L1 1" stroke="red"/></g>)~"
          R"~(<g id="p"><use href="#q"/></g><g id="q"><use href="#p"/></g><text>&ext;</text>)~"));
  ASSERT_TRUE(t) << t.error();
  // The use cycles end; the one path is read once.
  EXPECT_EQ(paths(*t).size(), 1U);
}

}  // namespace
}  // namespace torvane::io
