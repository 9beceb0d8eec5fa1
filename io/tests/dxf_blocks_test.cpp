/*
 * Checks how an INSERT is expanded into placed copies of its block: where they land, which layer
 * their contents take, what stops an INSERT and how the budgets end it. A test fills the fields of
 * Expansion and then calls expand, which builds a fresh context from them, runs expand_insert and
 * leaves the results in acc, outcome and copies_left. The budgets therefore start full at each
 * call. The accumulator is not cleared in between, so a second expansion adds to the first unless
 * the test resets it or takes a new Expansion.
 */
#include "io/dxf_blocks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/import_records.hpp"
#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using kernel::P;
using kernel::Pline;

DxfEntity on(std::string layer, DxfKind kind) {
  DxfEntity e;
  e.layer = std::move(layer);
  e.kind = std::move(kind);
  return e;
}

DxfInsert insert_of(std::string name, double x = 0, double y = 0) {
  DxfInsert i;
  i.block_name = std::move(name);
  i.x = x;
  i.y = y;
  return i;
}

// The base point (bx, by) is the point of the block that lands on the insert's position.
DxfBlock block(std::string name, std::vector<DxfEntity> entities, double bx = 0, double by = 0) {
  DxfBlock b;
  b.name = std::move(name);
  b.base_x = bx;
  b.base_y = by;
  b.entities = std::move(entities);
  return b;
}

// It lies on CUT and not on layer 0, so its copies become contours whatever layer the INSERT is
// on.
const DxfEntity unit_line = on("CUT", DxfLine{0, 0, 1, 0});

// One expansion of a top-level INSERT on layer CUT at scale k.
struct Expansion {
  ImportOptions options = default_import_layers();
  std::vector<DxfBlock> blocks;
  std::unordered_map<std::string, std::vector<RawEntity>> raw;
  // While this is false, expand passes a null pointer and the contents of raw have no effect.
  bool with_raw = false;
  std::size_t vertex_budget = dxf_vertex_budget;
  std::size_t copy_budget = insert_copy_budget;

  InsertAccumulator acc;
  InsertExpansion outcome = InsertExpansion::Done;
  std::size_t copies_left = 0;

  Expansion& expand(const DxfInsert& insert, double k = 1.0, std::string layer = "CUT") {
    ExpansionContext ctx{make_block_table(blocks), LayerRuleLookup(options),
                         with_raw ? &raw : nullptr, copy_budget, vertex_budget};
    // A top-level INSERT has no enclosing blocks. The list must be empty again afterwards, also
    // when a budget ends the expansion early, so whatever is added on the way down has to be taken
    // off on every way out.
    std::vector<std::string_view> enclosing;
    outcome = expand_insert(ctx, insert, layer, Transform::scaling(k), enclosing, acc);
    EXPECT_TRUE(enclosing.empty());
    copies_left = ctx.copy_budget;
    return *this;
  }
  // Gives 0 for a pair that was not counted, without adding it to the tally. The reason must match
  // to the character, with its leading space.
  std::size_t tallied(const std::string& type, const std::string& reason) const {
    const auto it = acc.tally.counts().find({type, reason});
    return it == acc.tally.counts().end() ? 0 : it->second;
  }
};

void expect_point(const kernel::PlineVertex& v, double x, double y) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
}

TEST(DxfBlocks, ReasonsThatStopAnInsert) {
  // count is how often the reason is tallied, lines how many contours are still placed. A refused
  // INSERT does not take back what was placed before it.
  struct Case {
    const char* what;
    std::vector<DxfBlock> blocks;
    DxfInsert insert;
    const char* reason;
    std::size_t count;
    std::size_t lines;
  };
  DxfBlock xref = block("X", {unit_line});
  xref.flags = 4;
  DxfInsert flat_scale = insert_of("A");
  flat_scale.x_scale = 0;
  DxfInsert tilted = insert_of("A");
  tilted.extrusion = {1, 0, 0};
  DxfInsert nan_point = insert_of("A", std::nan(""));
  DxfInsert huge = insert_of("A");
  // Times the drawing scale of 1e10 used for this case, 1e300 passes the largest double, about
  // 1.8e308. An overflowing scale is reported with the same reason as a zero one.
  huge.x_scale = 1e300;
  huge.y_scale = 1e300;
  // Both outer copies place the line of S and then refuse the inner INSERT, which gives two lines
  // and a count of 2.
  DxfInsert self_twice = insert_of("S");
  self_twice.column_count = 2;
  self_twice.column_spacing = 5;

  std::vector<DxfBlock> chain;
  // B0 to B32 are 33 blocks, each holding a line and an INSERT of the next. The lines of B0 to B31
  // are placed and the INSERT of B32 is refused for its depth. B33 does not exist, but it is not
  // reported as missing because the expansion does not get that far.
  for (int i = 0; i <= 32; ++i) {
    chain.push_back(block("B" + std::to_string(i),
                          {unit_line, on("0", insert_of("B" + std::to_string(i + 1)))}));
  }
  const DxfBlock a = block("A", {unit_line});
  const Case cases[] = {
      {"missing block", {a}, insert_of("NONE"), " (its block is missing)", 1, 0},
      {"block names are exact", {a}, insert_of("a"), " (its block is missing)", 1, 0},
      {"xref", {xref}, insert_of("X"), " (its block is in another file)", 1, 0},
      {"self, once per outer copy",
       {block("S", {unit_line, on("0", insert_of("S"))})},
       self_twice,
       " (its block contains itself)",
       2,
       2},
      {"cycle A B A",
       {block("A", {unit_line, on("0", insert_of("B"))}), block("B", {unit_line, on("0", insert_of("A"))})},
       insert_of("A"),
       " (its block contains itself)",
       1,
       2},
      {"33 deep", chain, insert_of("B0"), " (blocks nested too deep)", 1, 32},
      {"zero scale", {a}, flat_scale, " (scaled to zero)", 1, 0},
      {"scale overflowing", {a}, huge, " (scaled to zero)", 1, 0},
      {"not flat", {a}, tilted, " (not flat in the XY plane)", 1, 0},
      {"not finite", {a}, nan_point, " (unreadable)", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expansion run;
    run.blocks = c.blocks;
    // Converting to std::string compares the text; two const char pointers would compare
    // addresses.
    run.expand(c.insert, c.what == std::string("scale overflowing") ? 1e10 : 1.0);
    // A refused INSERT is tallied and is no failure of the expansion as a whole.
    EXPECT_EQ(run.outcome, InsertExpansion::Done);
    EXPECT_EQ(run.tallied("INSERT", c.reason), c.count);
    // A single key in the tally shows that no second reason was recorded beside the expected one.
    EXPECT_EQ(run.acc.tally.counts().size(), 1u);
    EXPECT_EQ(run.acc.contours.size(), c.lines);
  }
}

TEST(DxfBlocks, PlacementOfCopies) {
  // Extrusion down at (10, 0) in a millimetre drawing lands at (-10, 0), mirrored.
  {
    Expansion run;
    run.blocks = {block("A", {unit_line})};
    DxfInsert i = insert_of("A", 10, 0);
    i.extrusion = {0, 0, -1};
    // The drawing scale comes last: the mirrored line from -10 to -11 is doubled to -20 and -22.
    run.expand(i, 2.0);
    ASSERT_EQ(run.acc.contours.size(), 1u);
    expect_point(run.acc.contours[0].vertices[0], -20, 0);
    expect_point(run.acc.contours[0].vertices[1], -22, 0);
  }
  // Base point (5, 5) shifts the contents by (-5, -5).
  {
    Expansion run;
    run.blocks = {block("A", {unit_line}, 5, 5)};
    run.expand(insert_of("A"));
    ASSERT_EQ(run.acc.contours.size(), 1u);
    expect_point(run.acc.contours[0].vertices[0], -5, -5);
  }
  // Rotation 90 with three columns 10 apart: copies up the y axis.
  {
    Expansion run;
    run.blocks = {block("A", {unit_line})};
    DxfInsert i = insert_of("A", 1, 2);
    // The rotation turns the column offsets too: (10, 0) becomes (0, 10), so the copies start at
    // (1, 2), (1, 12) and (1, 22). The line's end (1, 0) turns to (0, 1), one above each start.
    i.rotation = 90;
    i.column_count = 3;
    i.column_spacing = 10;
    run.expand(i);
    ASSERT_EQ(run.acc.contours.size(), 3u);
    for (int c = 0; c < 3; ++c) {
      expect_point(run.acc.contours[c].vertices[0], 1, 2 + 10 * c);
      expect_point(run.acc.contours[c].vertices[1], 1, 3 + 10 * c);
    }
    // Three columns without spacing would lie on top of one another, so one copy is placed.
    i.column_spacing = 0;
    // A new Expansion is needed because run still holds the three contours from before.
    Expansion one;
    one.blocks = run.blocks;
    one.expand(i);
    EXPECT_EQ(one.acc.contours.size(), 1u);
  }
  // Rows first, then columns within a row.
  {
    Expansion run;
    run.blocks = {block("A", {unit_line})};
    DxfInsert i = insert_of("A");
    i.row_count = 2;
    i.row_spacing = 100;
    i.column_count = 2;
    i.column_spacing = 10;
    run.expand(i);
    ASSERT_EQ(run.acc.contours.size(), 4u);
    // Contour k is the copy in row k / 2 and column k % 2.
    const P want[] = {{0, 0}, {10, 0}, {0, 100}, {10, 100}};
    for (int k = 0; k < 4; ++k) expect_point(run.acc.contours[k].vertices[0], want[k].x, want[k].y);
  }
}

TEST(DxfBlocks, MirrorKeepsArcsAndStretchChordsThem) {
  const DxfEntity bow = on("CUT", DxfLwPolyline{{{0, 0, 0.5}, {10, 0, 0}}, 0, {0, 0, 1}});
  {
    Expansion run;
    run.blocks = {block("A", {bow})};
    DxfInsert i = insert_of("A");
    i.x_scale = -1;
    run.expand(i);
    ASSERT_EQ(run.acc.contours.size(), 1u);
    const Pline& p = run.acc.contours[0];
    ASSERT_EQ(p.vertices.size(), 2u);
    // A mirror leaves an arc circular and only reverses its turn, so the bulge changes sign and no
    // chords are needed.
    EXPECT_NEAR(p.vertices[0].bulge, -0.5, 1e-12);
    expect_point(p.vertices[1], -10, 0);
  }
  {
    // x scale 2 in inches: the circle of radius 10 becomes an ellipse 508 by 254 mm.
    Expansion run;
    run.blocks = {block("A", {on("CUT", DxfCircle{0, 0, 10})})};
    DxfInsert i = insert_of("A");
    i.x_scale = 2;
    run.expand(i, 25.4);
    ASSERT_EQ(run.acc.contours.size(), 1u);
    const Pline& p = run.acc.contours[0];
    EXPECT_TRUE(p.closed);
    ASSERT_GT(p.vertices.size(), 100u);
    // The half axes are 10 * 2 * 25.4 = 508 and 10 * 25.4 = 254.
    const double a = 508, b = 254;
    const auto off_ellipse = [&](P q) {  // first-order distance to the ellipse
      // f is zero on the ellipse; divided by the length of its gradient it approximates the
      // distance, which is good enough this close to the curve.
      const double f = q.x * q.x / (a * a) + q.y * q.y / (b * b) - 1;
      const double g = std::hypot(2 * q.x / (a * a), 2 * q.y / (b * b));
      return std::abs(f) / g;
    };
    for (std::size_t k = 0; k < p.vertices.size(); ++k) {
      EXPECT_EQ(p.vertices[k].bulge, 0);
      const P q0 = kernel::vertex_point(p.vertices[k]);
      // The modulo brings in the segment that closes the contour.
      const P q1 = kernel::vertex_point(p.vertices[(k + 1) % p.vertices.size()]);
      EXPECT_LT(off_ellipse(q0), 1e-6);
      // A chord strays furthest near its middle. The limit is the chord tolerance of 0.01 plus a
      // little for rounding, measured after the stretch and the scale.
      EXPECT_LE(off_ellipse(0.5 * (q0 + q1)), 0.0101);
    }
  }
}

TEST(DxfBlocks, LayerZeroTakesTheInsertsLayer) {
  Expansion run;
  run.options.milled_layers = {{"DRILL", geometry::FeatureKind::Drill, LayerDepth{}}};
  run.blocks = {
      block("OUTER", {on("0", DxfLine{0, 0, 1, 0}), on("CUT", DxfLine{0, 0, 2, 0}),
                      on("0", insert_of("INNER")), on("DRILL", insert_of("INNER"))}),
      block("INNER", {on("0", DxfLine{0, 0, 3, 0}), on("TEXT", DxfLine{0, 0, 4, 0})}),
  };
  run.expand(insert_of("OUTER"), 1.0, "MARK");
  // MARK: OUTER's own layer-0 line and INNER's through the layer-0 INSERT.
  ASSERT_EQ(run.acc.marks.size(), 2u);
  EXPECT_EQ(run.acc.marks[0].vertices[1].x, 1);
  EXPECT_EQ(run.acc.marks[1].vertices[1].x, 3);
  ASSERT_EQ(run.acc.contours.size(), 1u);
  EXPECT_EQ(run.acc.contours[0].vertices[1].x, 2);
  // INNER under the DRILL insert: its layer-0 line is a drill; TEXT is ignored.
  ASSERT_EQ(run.acc.features.size(), 1u);
  EXPECT_EQ(run.acc.features[0].name, "DRILL");
  ASSERT_EQ(run.acc.features[0].plines.size(), 1u);
  EXPECT_EQ(run.acc.features[0].plines[0].vertices[1].x, 3);
}

TEST(DxfBlocks, UnreadEntitiesCountedPerCopy) {
  DxfEntity hidden = on("CUT", DxfText{});
  // An invisible entity is not counted, and neither is the text on NOTES. One text is left in 2 *
  // 3 = 6 copies.
  hidden.visible = false;
  DxfInsert grid = insert_of("T");
  grid.row_count = 2;
  grid.row_spacing = 1;
  grid.column_count = 3;
  grid.column_spacing = 1;
  {
    Expansion run;  // no raw scan: the model's kinds are counted
    run.blocks = {block("T", {on("CUT", DxfText{}), hidden, on("NOTES", DxfText{})})};
    run.expand(grid);
    EXPECT_EQ(run.tallied("TEXT", ""), 6u);
    EXPECT_EQ(run.acc.tally.counts().size(), 1u);
  }
  {
    Expansion run;  // raw scan: its records are counted, the model's kinds are not
    run.blocks = {block("T", {on("CUT", DxfText{}), on("CUT", DxfOther{"ATTDEF"})})};
    run.with_raw = true;
    // Layer 0 stands for the INSERT's layer CUT here too. TEXT and Hatch are counted six times
    // each; ATTDEF, LINE and the HATCH on DIM add nothing. Counting the model's text as well would
    // give 12.
    run.raw["T"] = {{"TEXT", "0", false}, {"ATTDEF", "0", false}, {"LINE", "0", false},
                    {"HATCH", "DIM", true}, {"Hatch", "0", true}};
    run.expand(grid);
    EXPECT_EQ(run.tallied("TEXT", ""), 6u);
    EXPECT_EQ(run.tallied("Hatch", ""), 6u);
    EXPECT_EQ(run.acc.tally.counts().size(), 2u);
  }
}

TEST(DxfBlocks, BudgetsEndTheInsert) {
  DxfInsert big = insert_of("A");
  big.row_count = 1000;
  big.row_spacing = 1;
  big.column_count = 1000;
  big.column_spacing = 1;
  Expansion run;
  run.blocks = {block("A", {unit_line})};
  run.expand(big);
  EXPECT_EQ(run.outcome, InsertExpansion::TooManyCopies);
  // The budget is unsigned and has to stop at zero; going below would wrap to a huge number.
  EXPECT_EQ(run.copies_left, 0u);

  // Every copy and every entity placed costs one: 2 copies of 2 lines take 6.
  Expansion exact;
  exact.blocks = {block("A", {unit_line, unit_line})};
  exact.copy_budget = 6;
  DxfInsert two = insert_of("A");
  two.column_count = 2;
  two.column_spacing = 3;
  exact.expand(two);
  EXPECT_EQ(exact.outcome, InsertExpansion::Done);
  EXPECT_EQ(exact.copies_left, 0u);
  Expansion short_one = exact;
  short_one.copy_budget = 5;
  // The copy of exact brought its contours along, so they are dropped before the next run.
  short_one.acc = {};
  short_one.expand(two);
  EXPECT_EQ(short_one.outcome, InsertExpansion::TooManyCopies);

  // Vertices: 3 copies of one 2-vertex line fit in 6, not in 5.
  Expansion vertices;
  vertices.blocks = {block("A", {unit_line})};
  DxfInsert three = insert_of("A");
  three.column_count = 3;
  three.column_spacing = 1;
  vertices.vertex_budget = 6;
  vertices.expand(three);
  EXPECT_EQ(vertices.outcome, InsertExpansion::Done);
  vertices.vertex_budget = 5;
  vertices.expand(three);
  EXPECT_EQ(vertices.outcome, InsertExpansion::TooManyVertices);
}

TEST(DxfBlocks, StretchedChordsStopAtTheVertexLimit) {
  const Pline circle = circle_pline({0, 0}, 1e6);
  const Transform stretch{1, 0, 0, 0.5, 0, 0};
  const Pline all = transform_pline(stretch, false, false, circle);
  ASSERT_GT(all.vertices.size(), 1000u);
  EXPECT_EQ(transform_pline(stretch, false, false, circle, all.vertices.size()), all);
  // The limit does not cut the result to size: the chords stop soon after passing it, so a caller
  // can tell from the vertex count that the limit was exceeded.
  EXPECT_GT(transform_pline(stretch, false, false, circle, 100).vertices.size(), 100u);
  EXPECT_LT(transform_pline(stretch, false, false, circle, 100).vertices.size(), all.vertices.size());
  // Whole-polyline chords and the segment-wise ones agree.
  std::vector<P> want = kernel::pline_points_within(circle, 0.01);
  for (P& q : want) q = stretch.apply(q);
  EXPECT_EQ(all, kernel::pline_from_points(want, true));
}

}  // namespace
}  // namespace torvane::io
