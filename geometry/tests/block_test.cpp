/*
 * Checks how equal part rectangles standing one gap apart are gathered into full grids, where the
 * cut lines of such a grid run, and when a contour counts as a rectangle, either lying along the
 * axes or turned. Grid detection sorts neighbours into two results: those that fill a block, and
 * pairs that merely touch, which are reported separately. The layouts are chosen on both sides of
 * a 0.01 tolerance. The rectangle tests work from polylines alone and need no grid.
 */
#include "geometry/block.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;
using kernel::Rect;
using OptRect = std::optional<Rect>;
using Pair = std::pair<std::size_t, std::size_t>;

// Takes two opposite corners, not a width and height. The optional type lets a table mix boxes
// with absent ones.
OptRect box(double x0, double y0, double x1, double y1) { return Rect{{x0, y0}, {x1, y1}}; }

// Cells and pairs hold indices into rects. Cells run row by row from the bottom, left to right in
// each row, so the expected order also fixes which rectangle stands where.
struct GridCase {
  std::string name;
  std::vector<OptRect> rects;
  std::vector<bool> joinable;  // empty: all joinable
  struct Expected {
    std::vector<std::size_t> cells;
    std::size_t rows, cols;
  };
  std::vector<Expected> blocks;
  // Pairs one gap apart that did not end up in the same block, lower index first.
  std::vector<Pair> touching;
};

// A block must be a full grid: an L of three gives no block at all, not even a pair. Sizes are
// measured against the group's mean. Widths 10, 10.008 and 10.016 have mean 10.008 and stay within
// 0.008, but a fourth of 10.024 moves the mean to 10.012, leaving both ends 0.012 away, and the
// whole row is refused.
TEST(DetectPartGrids, TableOfLayouts) {
  const double gap = 2.0;
  const std::vector<GridCase> cases = {
      {"pair at exactly the gap", {box(0, 0, 10, 5), box(12, 0, 22, 5)}, {}, {{{0, 1}, 1, 2}}, {}},
      {"two by two, cells row-major from the lower left",
       {box(12, 7, 22, 12), box(0, 0, 10, 5), box(0, 7, 10, 12), box(12, 0, 22, 5)},
       {},
       {{{1, 3, 2, 0}, 2, 2}},
       {}},
      {"L of three is no grid",
       {box(0, 0, 10, 5), box(12, 0, 22, 5), box(0, 7, 10, 12)},
       {},
       {},
       {{0, 1}, {0, 2}}},
      {"bottoms 0.02 apart touch but do not join",
       {box(0, 0, 10, 5), box(12, 0.02, 22, 5.02)}, {}, {}, {{0, 1}}},
      {"gap off by more than 0.01", {box(0, 0, 10, 5), box(12.02, 0, 22.02, 5)}, {}, {}, {}},
      {"different widths touch only", {box(0, 0, 10, 5), box(12, 0, 20, 5)}, {}, {}, {{0, 1}}},
      {"a middle part that may not join kills the row",
       {box(0, 0, 10, 5), box(12, 0, 22, 5), box(24, 0, 34, 5)},
       {true, false, true},
       {},
       {{0, 1}, {1, 2}}},
      {"a flag beyond the list counts as false",
       {box(0, 0, 10, 5), box(12, 0, 22, 5)}, {true}, {}, {{0, 1}}},
      {"absent rectangles are skipped",
       {box(0, 0, 10, 5), std::nullopt, box(12, 0, 22, 5)}, {}, {{{0, 2}, 1, 2}}, {}},
      {"sizes drifting by 0.008 within the mean form a row",
       {box(0, 0, 10, 5), box(12, 0, 22.008, 5), box(24.008, 0, 34.024, 5)},
       {},
       {{{0, 1, 2}, 1, 3}},
       {}},
      {"a member 0.012 from the mean refuses the group",
       {box(0, 0, 10, 5), box(12, 0, 22.008, 5), box(24.008, 0, 34.024, 5),
        box(36.024, 0, 46.048, 5)},
       {},
       {},
       {{0, 1}, {1, 2}, {2, 3}}},
      {"pairs between two blocks stay touching",
       {box(0, 0, 10, 5), box(12, 0, 22, 5), box(5, 7, 15, 12), box(17, 7, 27, 12)},
       {},
       {{{0, 1}, 1, 2}, {{2, 3}, 1, 2}},
       {{0, 2}, {1, 2}, {1, 3}}},
      {"one rectangle", {box(0, 0, 10, 5)}, {}, {}, {}},
  };
  for (const GridCase& c : cases) {
    std::vector<bool> flags = c.joinable;
    // A row with a shorter, non-empty list is passed on unchanged, because one case tests exactly
    // that a missing flag means false.
    if (flags.empty()) flags.assign(c.rects.size(), true);
    const PartGrids grids = detect_part_grids(c.rects, flags, gap);
    EXPECT_EQ(grids.touching, c.touching) << c.name;
    // The loop below indexes the found blocks by the expected count, so a difference has to stop
    // the test here.
    ASSERT_EQ(grids.blocks.size(), c.blocks.size()) << c.name;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      EXPECT_EQ(grids.blocks[b].cells, c.blocks[b].cells) << c.name;
      EXPECT_EQ(grids.blocks[b].rows, c.blocks[b].rows) << c.name;
      EXPECT_EQ(grids.blocks[b].cols, c.blocks[b].cols) << c.name;
      EXPECT_EQ(grids.blocks[b].gap, gap) << c.name;
    }
  }
}

TEST(DetectPartGrids, FittedGridAndItsCutLines) {
  // The third column is given last, so list order and grid order differ: the bottom row is 0, 1, 4
  // and the top row 2, 3, 5.
  const std::vector<OptRect> rects = {box(0, 0, 10, 5), box(12, 0, 22, 5), box(0, 7, 10, 12),
                                      box(12, 7, 22, 12), box(24, 0, 34, 5), box(24, 7, 34, 12)};
  const PartGrids grids = detect_part_grids(rects, std::vector<bool>(rects.size(), true), 2.0);
  ASSERT_EQ(grids.blocks.size(), 1u);
  const GridBlock& b = grids.blocks[0];
  EXPECT_EQ(b.cells, (std::vector<std::size_t>{0, 1, 4, 2, 3, 5}));
  EXPECT_EQ(b.cell_w, 10.0);
  EXPECT_EQ(b.cell_h, 5.0);
  EXPECT_EQ(b.origin_x, 0.0);
  EXPECT_EQ(b.origin_y, 0.0);
  // Lines run through the middle of the gaps and half a gap outside the block. Three columns of 10
  // with gap 2 start at -1 and step by 12, which gives four lines; rows of 5 step by 7.
  EXPECT_EQ(block_column_edges_x(b), (std::vector<double>{-1, 11, 23, 35}));
  EXPECT_EQ(block_row_edges_y(b), (std::vector<double>{-1, 6, 13}));
}

Pline closed(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }

// The tolerance covers both corners and bowed sides. A side of length 10 with bulge b bows by 5 *
// b, so 0.001 gives 0.005 and passes, while 0.003 gives 0.015 and is refused. An accepted bow
// still widens the box, hence the lower edge at -0.005. Tracing the outline twice is refused
// although every vertex sits on a corner.
TEST(PlineAsAxisRect, AcceptsRectanglesWithinTolerance) {
  struct Case {
    std::string name;
    Pline pl;
    OptRect want;
  };
  const double quarter_bulge = std::tan(std::numbers::pi / 8);  // a 90 degree arc
  const std::vector<Case> cases = {
      {"plain", closed({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}), box(0, 0, 10, 5)},
      {"clockwise", closed({{0, 0, 0}, {0, 5, 0}, {10, 5, 0}, {10, 0, 0}}), box(0, 0, 10, 5)},
      {"eight vertices, midpoints on the sides",
       closed({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {5, 10, 0}, {0, 10, 0}, {0, 5, 0}}),
       box(0, 0, 10, 10)},
      {"corner 0.005 off", closed({{0, 0, 0}, {10, 0, 0}, {10.005, 5, 0}, {0, 5, 0}}), box(0, 0, 10.005, 5)},
      {"side with a sagitta of 0.005", closed({{0, 0, 0.001}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}),
       box(0, -0.005, 10, 5)},
      {"side with a sagitta of 0.015", closed({{0, 0, 0.003}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}),
       std::nullopt},
      {"corner rounded by radius 1",
       closed({{0, 0, 0}, {10, 0, 0}, {10, 9, quarter_bulge}, {9, 10, 0}, {0, 10, 0}}), std::nullopt},
      {"L shape", closed({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 10, 0}, {0, 10, 0}}),
       std::nullopt},
      {"round twice",
       closed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
       std::nullopt},
      {"open", Pline{{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}, false}, std::nullopt},
      {"three vertices", closed({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}), std::nullopt},
      {"flat", closed({{0, 0, 0}, {10, 0, 0}, {10, 0.005, 0}, {0, 0.005, 0}}), std::nullopt},
  };
  for (const Case& c : cases) {
    const OptRect got = pline_as_axis_rect(c.pl);
    // Once both sides agree on having a value, reading the expected one inside the branch below is
    // valid.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(got->min.x, c.want->min.x, 1e-12) << c.name;
      EXPECT_NEAR(got->min.y, c.want->min.y, 1e-12) << c.name;
      EXPECT_NEAR(got->max.x, c.want->max.x, 1e-12) << c.name;
      EXPECT_NEAR(got->max.y, c.want->max.y, 1e-12) << c.name;
    }
  }
}

// A w x h rectangle centred on c, turned by deg counter-clockwise.
Pline turned_rectangle(P c, double w, double h, double deg) {
  // Each corner is turned about the origin first and moved to c afterwards; the other order would
  // swing the centre away as well.
  const double a = deg * std::numbers::pi / 180, co = std::cos(a), si = std::sin(a);
  std::vector<PlineVertex> v;
  for (const P q : {P{-w / 2, -h / 2}, P{w / 2, -h / 2}, P{w / 2, h / 2}, P{-w / 2, h / 2}}) {
    v.push_back({c.x + co * q.x - si * q.y, c.y + si * q.x + co * q.y, 0});
  }
  return closed(std::move(v));
}

TEST(PlineAsRotatedRect, FindsTheTurnThatMakesTheSidesAxisParallel) {
  // The result is the counter-clockwise turn still needed, not the turn already made. From 30
  // degrees, 60 more reaches 90, so the 20 mm side ends up vertical.
  const auto turned = pline_as_rotated_rect(turned_rectangle({40, 30}, 20, 10, 30));
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->angle_deg, 60, 1e-9);
  // Turned on by 60 degrees the long side stands upright, centred where the
  // bounding box was.
  EXPECT_NEAR(turned->rect.min.x, 35, 1e-9);
  // The centre stays at (40, 30): half of 10 to each side in x gives 35 to 45, and half of 20 in y
  // gives 20 to 40.
  EXPECT_NEAR(turned->rect.max.x, 45, 1e-9);
  EXPECT_NEAR(turned->rect.min.y, 20, 1e-9);
  EXPECT_NEAR(turned->rect.max.y, 40, 1e-9);

  const auto square = pline_as_rotated_rect(closed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  ASSERT_TRUE(square);
  // A shape already along the axes must come back exactly, with no rounding from a rotation, so
  // these two checks allow no tolerance.
  EXPECT_EQ(square->angle_deg, 0.0);
  EXPECT_EQ(square->rect, (Rect{{0, 0}, {10, 10}}));

  // A clockwise turn of 75 degrees is undone by 75 counter-clockwise.
  const auto steep = pline_as_rotated_rect(turned_rectangle({0, 0}, 8, 3, -75));
  ASSERT_TRUE(steep);
  EXPECT_NEAR(steep->angle_deg, 75, 1e-9);
}

// The last two shapes are real rectangles with one property changed, so a refusal can only come
// from the open flag or the arc.
TEST(PlineAsRotatedRect, RefusesShapesThatAreNoRectangle) {
  // A rhombus: its hull edges give candidates, none squares it up.
  EXPECT_FALSE(pline_as_rotated_rect(closed({{0, 0, 0}, {10, 2, 0}, {12, 12, 0}, {2, 10, 0}})));
  EXPECT_FALSE(pline_as_rotated_rect(closed({{0, 0, 0}, {10, 0, 0}, {5, 8, 0}})));
  Pline open = turned_rectangle({0, 0}, 8, 3, 20);
  open.closed = false;
  EXPECT_FALSE(pline_as_rotated_rect(open));
  Pline arced = turned_rectangle({0, 0}, 8, 3, 20);
  // On a side of 8 this bulge bows by 0.1 * 4 = 0.4, far beyond the 0.01 allowed for a straight
  // side.
  arced.vertices[0].bulge = 0.1;
  EXPECT_FALSE(pline_as_rotated_rect(arced));
}

}  // namespace
}  // namespace torvane::geometry
