// The block self-check on one small fixture per failure it can reach, the
// edge room flags, and sound paths that pass.
#include "cam/blocks/block_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cam/tests/block_fixture.hpp"
#include "cam/blocks/block_lines.hpp"

namespace torvane::cam {
namespace block_check_test {

using block_fixture::grid_block;

// A step list written as a short script.
struct Steps {
  std::vector<ToolpathOp> ops;
  Steps& start(P p) {
    ops.emplace_back(Rapid{p});
    ops.emplace_back(Pierce{p, {}});
    return *this;
  }
  Steps& cut(P to, CutKind kind = CutKind::Profile) {
    ops.emplace_back(Cut{Line{to}, 1000, kind});
    return *this;
  }
  Steps& arc(P to, P center) {
    ops.emplace_back(Cut{Arc{to, center, true}, 1000, CutKind::Profile});
    return *this;
  }
  Steps& off() {
    ops.emplace_back(TorchOff{});
    return *this;
  }
  // The outline of the 20 x 10 cell of `one_cell` from below its bottom
  // middle, counter-clockwise, back to (20, 10).
  Steps& cell_outline() {
    return start({20, 6}).cut({20, 10}, CutKind::LeadIn).cut({31, 10}).cut({31, 21}).cut({10, 21}).cut({10, 10}).cut(
        {20, 10});
  }
};

// Edge lines x 10, 31 (and 52 with two columns), y 10, 21 (and 32 with two
// rows); cut width 1, pierces 4 mm outside, a roomy sheet.
const geometry::GridBlock one_cell = grid_block(1, 1, 20, 10, 1, 10.5, 10.5);
const geometry::GridBlock two_cols = grid_block(1, 2, 20, 10, 1, 10.5, 10.5);
const geometry::GridBlock two_rows = grid_block(2, 1, 20, 10, 1, 10.5, 10.5);
const kernel::Rect roomy{{0, 0}, {1000, 1000}};

std::optional<std::string> check(const geometry::GridBlock& block, const Steps& steps) {
  return check_block_cuts(block, 4.0, 1.0, steps.ops, roomy, 2.5 - 0.00001, RoomMode::plain);
}

TEST(BlockCheck, FailureTable) {
  struct Case {
    std::string want;
    geometry::GridBlock block;
    Steps steps;
  };
  const std::vector<Case> cases = {
      {"empty block", grid_block(0, 3, 20, 10, 1, 10.5, 10.5), Steps{}.cell_outline().off()},
      {"pierce inside block", one_cell, Steps{}.start({20, 15})},
      {"pierce inside an earlier cut kerf", one_cell, Steps{}.cell_outline().off().start({20, 9.8})},
      {"non-line cut in block", one_cell, Steps{}.start({20, 6}).arc({20, 10}, {20, 8})},
      {"non-axis-aligned cut in block", one_cell, Steps{}.start({6, 6}).cut({10, 10})},
      {"non-profile horizontal cut inside block", two_rows,
       Steps{}.start({6, 21}).cut({10, 21}, CutKind::LeadIn).cut({31, 21}, CutKind::Link)},
      {"horizontal cut through cell interior", two_rows,
       Steps{}.start({6, 15}).cut({10, 15}, CutKind::LeadIn).cut({31, 15}, CutKind::Link)},
      {"non-profile vertical cut inside block", two_cols,
       Steps{}.start({31, 6}).cut({31, 10}, CutKind::LeadIn).cut({31, 21}, CutKind::Link)},
      {"vertical cut through cell interior", one_cell,
       Steps{}.start({20, 6}).cut({20, 10}, CutKind::LeadIn).cut({20, 21})},
      {"horizontal segment cut twice", one_cell, Steps{}.cell_outline().cut({21, 10}).off()},
      {"vertical segment cut twice", one_cell,
       Steps{}
           .start({6, 15})
           .cut({10, 15}, CutKind::LeadIn)
           .cut({10, 10})
           .cut({31, 10})
           .cut({31, 21})
           .cut({10, 21})
           .cut({10, 15})
           .cut({10, 12})
           .off()},
      {"uncut horizontal part edge", one_cell,
       Steps{}.start({20, 6}).cut({20, 10}, CutKind::LeadIn).cut({31, 10}).cut({31, 21}).cut({10, 21}).off()},
      {"uncut vertical part edge", one_cell,
       Steps{}.start({6, 10}).cut({10, 10}, CutKind::LeadIn).cut({31, 10}).cut({31, 21}).cut({10, 21}).off()},
      // The shared line is the last cut of both parts: they drop together.
      {"part detached before its final edge was cut", two_cols,
       Steps{}
           .start({20, 6})
           .cut({20, 10}, CutKind::LeadIn)
           .cut({52, 10})
           .cut({52, 21})
           .cut({10, 21})
           .cut({10, 10})
           .cut({20, 10})
           .off()
           .start({31, 6})
           .cut({31, 10}, CutKind::LeadIn)
           .cut({31, 21})
           .cut({31, 21.5}, CutKind::Overcut)
           .off()},
      // The last, short stretch of the left edge borders a scrap piece cut
      // free before it.
      {"part detached with loose scrap before its final segment was cut", one_cell,
       Steps{}
           .start({8, 14.5})
           .cut({8, 15.5}, CutKind::Link)
           .cut({10, 15.5}, CutKind::Link)
           .off()
           .start({6, 14.5})
           .cut({10, 14.5}, CutKind::LeadIn)
           .cut({10, 10})
           .cut({31, 10})
           .cut({31, 21})
           .cut({10, 21})
           .cut({10, 14.5})
           .off()},
      // A pierce inside a square already cut out beside the block.
      {"pierce in detached material", one_cell,
       Steps{}.start({0, 0}).cut({5, 0}).cut({5, 5}).cut({0, 5}).cut({0, 0}).off().start({2, 2}).off().cell_outline().off()},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.block, c.steps), c.want) << c.want;
  // A block without width: its two column lines are one grid value.
  EXPECT_EQ(check_block_cuts(grid_block(1, 1, 0, 10, 0, 10, 10), 0.0, 1.0, {}, roomy, 2.5, RoomMode::plain),
            "degenerate grid");
}

TEST(BlockCheck, SoundPathsPass) {
  EXPECT_EQ(check(one_cell, Steps{}.cell_outline().off()), std::nullopt);
  // An overcut may run over the cut profile again.
  EXPECT_EQ(check(one_cell, Steps{}.cell_outline().cut({21, 10}, CutKind::Overcut).off()), std::nullopt);
  // A cut with the torch off is no cut.
  EXPECT_EQ(check(one_cell, Steps{}.cell_outline().off().cut({3, 7}).cut({20, 15})), std::nullopt);
  // Line by line, 2 x 3.
  const geometry::GridBlock block = grid_block(2, 3, 30, 20, 2, 20, 20);
  const CutSettings s = block_fixture::block_settings();
  const BlockPath path = cut_block_line_by_line(block, s, {}, LeadObstacles{roomy, {}}, {0, 0});
  EXPECT_EQ(check_block_cuts(block, block_pierce_reach(s), 2.0, path.ops, roomy, 5.0 - 0.00001, RoomMode::plain),
            std::nullopt);
}

TEST(BlockCheck, EdgeRoomFlags) {
  // Cut width 2, ext 4, threshold 2.5W - 0.00001: the left edge line 8 mm
  // from the sheet side leaves 4 mm of room and is tight; at 10 mm, 6 mm.
  const double thr = 5.0 - 0.00001;
  const geometry::GridBlock at8 = grid_block(1, 1, 20, 20, 2, 9, 50);
  const geometry::GridBlock at10 = grid_block(1, 1, 20, 20, 2, 11, 50);
  const kernel::Rect sheet{{0, 0}, {200, 200}};
  EXPECT_EQ(block_edge_room_flags(at8, 4, sheet, thr, RoomMode::plain), (BlockEdgeRoom{true, false, false, false}));
  EXPECT_EQ(block_edge_room_flags(at10, 4, sheet, thr, RoomMode::plain), BlockEdgeRoom{});
  EXPECT_EQ(block_edge_room_flags(at8, 4, std::nullopt, thr, RoomMode::plain), BlockEdgeRoom{});
  // Edge lines x 8..30, y 8..30; rooms left 1, right 2, bottom 3, top 4.5.
  const geometry::GridBlock boxed = grid_block(1, 1, 20, 20, 2, 9, 9);
  const kernel::Rect tight_sheet{{3, 1}, {36, 38.5}};
  EXPECT_EQ(block_edge_room_flags(boxed, 4, tight_sheet, thr, RoomMode::plain),
            (BlockEdgeRoom{true, true, true, true}));
  EXPECT_EQ(block_edge_room_flags(boxed, 4, tight_sheet, thr, RoomMode::free_roomiest),
            (BlockEdgeRoom{true, true, true, false}));
  // Two sides within 0.00001 of the roomiest are both freed.
  const kernel::Rect two_roomy{{3, 1}, {38.499995, 38.5}};
  EXPECT_EQ(block_edge_room_flags(boxed, 4, two_roomy, 100.0, RoomMode::free_roomiest),
            (BlockEdgeRoom{true, false, true, false}));
}

}  // namespace block_check_test
}  // namespace torvane::cam
