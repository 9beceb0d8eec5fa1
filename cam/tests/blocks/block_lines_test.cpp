// Line-by-line block cutting: the golden steps of one cell, the order and
// pierce sides of the lines, the outline's start, direction and overcut, and
// every block up to 6 x 6 passing the self-check.
#include "cam/blocks/block_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cam/tests/block_fixture.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {
namespace block_lines_test {

using block_fixture::block_settings;
using block_fixture::grid_block;

const kernel::Rect roomy{{0, 0}, {1000, 1000}};

PierceSource block_source() {
  PierceSource s;
  s.instance_id.bytes[0] = 7;
  s.contour_id = block_contour_id;
  return s;
}

BlockPath line_by_line(const geometry::GridBlock& block, const CutSettings& s, const kernel::Rect& sheet = roomy,
                       P reference = {0, 0}) {
  return cut_block_line_by_line(block, s, block_source(), LeadObstacles{sheet, {}}, reference);
}

std::vector<P> pierce_points(const BlockPath& path) {
  std::vector<P> out;
  for (const ToolpathOp& op : path.ops)
    if (const auto* p = std::get_if<Pierce>(&op)) out.push_back(p->at);
  return out;
}

// The targets of the Profile cuts after the last pierce (the outline).
std::vector<P> outline_points(const BlockPath& path) {
  std::vector<P> out;
  for (const ToolpathOp& op : path.ops) {
    if (std::holds_alternative<Pierce>(op)) out.clear();
    if (const auto* c = std::get_if<Cut>(&op))
      if (c->kind == CutKind::Profile) out.push_back(seg_to(c->seg));
  }
  return out;
}

Cut line_cut(P to, CutKind kind) { return Cut{Line{to}, 1500, kind}; }

TEST(BlockLines, OneCellIsItsOutline) {
  // Edge lines x 10, 32 and y 10, 22; W 2, lead-in 3, so pierces lie 4 mm out.
  // From (0, 0) the left candidate (6, 16) is nearest.
  const BlockPath path = line_by_line(grid_block(1, 1, 20, 10, 2, 11, 11), block_settings());
  const std::vector<ToolpathOp> want = {
      Rapid{{6, 16}},
      Pierce{{6, 16}, block_source()},
      line_cut({10, 16}, CutKind::LeadIn),
      line_cut({10, 10}, CutKind::Profile),
      line_cut({32, 10}, CutKind::Profile),
      line_cut({32, 22}, CutKind::Profile),
      line_cut({10, 22}, CutKind::Profile),
      line_cut({10, 16}, CutKind::Profile),
      line_cut({10, 15}, CutKind::Overcut),
      TorchOff{},
  };
  EXPECT_EQ(path.ops, want);
  EXPECT_EQ(path.start, (P{6, 16}));
  EXPECT_EQ(path.end, (P{10, 15}));
  EXPECT_FALSE(path.too_close);
}

TEST(BlockLines, OneRowOfFourAlternatesFromTheNearerEnd) {
  // Column lines x 32, 54, 76 between 10 and 98; rows 10..22.
  const BlockPath path = line_by_line(grid_block(1, 4, 20, 10, 2, 11, 11), block_settings());
  const std::vector<P> pierces = pierce_points(path);
  ASSERT_EQ(pierces.size(), 4u);
  EXPECT_EQ(pierces[0], (P{32, 6}));   // the bottom end is nearer (0, 0)
  EXPECT_EQ(pierces[1], (P{54, 26}));  // then from the top
  EXPECT_EQ(pierces[2], (P{76, 6}));
  // The last line ends at (76, 23); of the two nearest candidates, (65, 26)
  // and (87, 26), the first built wins.
  EXPECT_EQ(pierces[3], (P{65, 26}));
  // Each line runs half a cut width past the far edge line.
  const Cut& run_out = std::get<Cut>(path.ops[4]);
  EXPECT_EQ(run_out.kind, CutKind::Overcut);
  EXPECT_EQ(seg_to(run_out.seg), (P{32, 23}));
}

TEST(BlockLines, ATightSideIsNeverPierced) {
  // Left edge line 8 mm from the sheet's left side: 4 mm of room, tight.
  const geometry::GridBlock block = grid_block(3, 1, 20, 10, 2, 9, 100);
  const BlockPath path = line_by_line(block, block_settings());
  const std::vector<P> pierces = pierce_points(path);
  ASSERT_EQ(pierces.size(), 3u);
  EXPECT_EQ(pierces[0].x, 30.0 + 4.0);  // both row lines from the right
  EXPECT_EQ(pierces[1].x, 30.0 + 4.0);
  EXPECT_NE(pierces[2].x, 8.0 - 4.0);  // the outline not from the left
}

TEST(BlockLines, OutlineDirectionAndOvercut) {
  const geometry::GridBlock block = grid_block(2, 2, 20, 10, 2, 11, 11);
  const auto area_of = [](const std::vector<P>& pts) {
    kernel::Pline pl;
    pl.closed = true;
    for (P p : pts) pl.vertices.push_back({p.x, p.y, 0});
    return kernel::pline_signed_area(pl);
  };
  const BlockPath conventional = line_by_line(block, block_settings(2, 3, 1, core::CutDirection::Conventional));
  const BlockPath climb = line_by_line(block, block_settings(2, 3, 1, core::CutDirection::Climb));
  EXPECT_GT(area_of(outline_points(conventional)), 0);
  EXPECT_LT(area_of(outline_points(climb)), 0);

  // Without overcut the outline ends where its lead-in met it, and the
  // lines still run past their far edge.
  const BlockPath none = line_by_line(block, block_settings(2, 3, 0));
  const std::vector<P> outline = outline_points(none);
  ASSERT_FALSE(outline.empty());
  EXPECT_EQ(none.end, outline.back());
  EXPECT_TRUE(std::holds_alternative<TorchOff>(none.ops.back()));
  const Cut& last_cut = std::get<Cut>(none.ops[none.ops.size() - 2]);
  EXPECT_EQ(last_cut.kind, CutKind::Profile);
  int line_run_outs = 0;
  for (const ToolpathOp& op : none.ops)
    if (const auto* c = std::get_if<Cut>(&op)) line_run_outs += c->kind == CutKind::Overcut;
  EXPECT_EQ(line_run_outs, 2);  // one per interior line
}

TEST(BlockLines, LeadInsNearANeighbourAreTooClose) {
  const geometry::GridBlock block = grid_block(1, 1, 20, 10, 2, 11, 11);
  // A contour just left of the block's left lead-in.
  const kernel::Pline neighbour{{{0, 0, 0}, {8.5, 0, 0}, {8.5, 40, 0}, {0, 40, 0}}, true};
  LeadObstacles obstacles{roomy, {ContourBox{&neighbour, {{0, 0}, {8.5, 40}}}}};
  // The lead-in from (6, 16) to (10, 16) runs over it.
  EXPECT_TRUE(cut_block_line_by_line(block, block_settings(), {}, obstacles, {0, 0}).too_close);
  EXPECT_TRUE(segment_too_close(obstacles, {6, 16}, {10, 16}, 2));
  EXPECT_FALSE(segment_too_close(obstacles, {20, 5}, {20, 10}, 2));
}

TEST(BlockLines, EveryBlockUpToSixBySixPassesTheSelfCheck) {
  struct Variant {
    CutSettings settings;
    double cell_w, cell_h;
  };
  const Variant variants[] = {
      {block_settings(2, 3, 1, core::CutDirection::Conventional), 20, 10},
      {block_settings(1.5, 5, 2, core::CutDirection::Climb), 31, 17},
  };
  for (const Variant& v : variants) {
    for (std::size_t rows = 1; rows <= 6; ++rows) {
      for (std::size_t cols = 1; cols <= 6; ++cols) {
        const geometry::GridBlock block = grid_block(rows, cols, v.cell_w, v.cell_h, v.settings.cut_width_mm, 40, 30);
        const BlockPath path = line_by_line(block, v.settings);
        ASSERT_FALSE(path.ops.empty());
        EXPECT_TRUE(std::holds_alternative<Rapid>(path.ops.front()));
        EXPECT_TRUE(std::holds_alternative<TorchOff>(path.ops.back()));
        EXPECT_EQ(pierce_points(path).size(), rows - 1 + cols - 1 + 1);
        const double w = v.settings.cut_width_mm;
        EXPECT_EQ(check_block_cuts(block, block_pierce_reach(v.settings), w, path.ops, roomy, 2.5 * w - 0.00001,
                                   RoomMode::plain),
                  std::nullopt)
            << rows << " x " << cols;
      }
    }
  }
}

}  // namespace block_lines_test
}  // namespace torvane::cam
