#include "core/stock/stock_room.hpp"

#include <gtest/gtest.h>

#include "core/stock/stock.hpp"
#include "core/tests/stock_fixture.hpp"

namespace torvane::core {
namespace {

using testing::at_second;
using testing::numbered_id;

CutShape square(double x0, double y0, double x1, double y1) {
  return CutShape{"Part", {x0, y0, x1, y0, x1, y1, x0, y1}};
}

// An inventory with one piece and, for each box, a live cut record on it.
struct Piece {
  Inventory inventory = empty_inventory();
  base::Uuid id = numbered_id(1);

  Piece(double w, double l) {
    StockItem item;
    item.id = id;
    item.label = "S-0001";
    item.material = "Steel";
    item.thickness_mm = 6;
    item.w_mm = w;
    item.l_mm = l;
    item.rev = 1;
    inventory.items.push_back(item);
  }
  CutRecord& cut(SheetLayout layout) {
    CutRecord r;
    r.id = numbered_id(100 + static_cast<std::uint32_t>(inventory.history.size()));
    r.stock = id;
    r.layout = std::move(layout);
    r.rev = 1;
    inventory.history.push_back(std::move(r));
    return inventory.history.back();
  }
  bool room(double clearance = 12.7) const { return piece_has_room(inventory, inventory.items[0], clearance); }
};

TEST(PieceRoom, Table) {
  struct Case {
    const char* what;
    double w, l;
    std::vector<std::array<double, 4>> cuts;  // squares placed as copies at (0, 0)
    bool room;
  } cases[] = {
      {"exactly six cells", 152.4, 152.4, {}, true},
      {"five columns", 152.3, 1000, {}, false},
      {"100 mm square in the middle of 48 x 96 cells", 1219.2, 2438.4, {{559.6, 1169.2, 659.6, 1269.2}}, true},
      {"copy over (0,0)-(200,200) on 12 x 12 cells", 304.8, 304.8, {{0, 0, 200, 200}}, false},
      {"box past the edges blocks only cells on the piece", 304.8, 203.2, {{-500, -500, 140, 30}}, true},
      {"box past the far edges", 304.8, 304.8, {{170, 170, 1e6, 1e6}}, true},
      {"box covering all but a 5-cell strip", 304.8, 304.8, {{-100, -100, 165, 1e4}}, false},
  };
  for (const Case& c : cases) {
    Piece p(c.w, c.l);
    for (const auto& b : c.cuts) p.cut({{square(b[0], b[1], b[2], b[3])}, {{0, 0, 0, 0}}});
    EXPECT_EQ(p.room(), c.room) << c.what;
  }
}

TEST(PieceRoom, OutlinesAndBoxes) {
  Piece p(1000, 1000);
  // A shape index out of range gives nothing; an empty outline gives an
  // outline but no box; a quarter turn places points exactly.
  SheetLayout layout{{square(0, 0, 10, 20), CutShape{"Empty", {}}},
                     {{0, 100, 50, 90}, {5, 0, 0, 0}, {1, 3, 3, 0}}};
  p.cut(layout);
  CutRecord& gone = p.cut({{square(0, 0, 900, 900)}, {{0, 0, 0, 0}}});
  gone.deleted = true;
  CutRecord elsewhere;
  elsewhere.layout = layout;
  p.inventory.history.push_back(elsewhere);  // no stock piece

  const auto outlines = collect_cut_outlines_of_piece(p.inventory.history, p.id);
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(outlines[0], (PlacedOutline{100, 50, 100, 60, 80, 60, 80, 50}));
  EXPECT_TRUE(outlines[1].empty());
  EXPECT_EQ(placed_outlines_of_layout(layout), outlines);

  const auto boxes = cut_outline_boxes(outlines, 2.5);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (OutlineBox{77.5, 47.5, 102.5, 62.5}));
  EXPECT_TRUE(p.room());
}

TEST(PieceRoom, RefreshPiece) {
  {
    Piece p(304.8, 304.8);
    p.cut({{square(0, 0, 200, 200)}, {{0, 0, 0, 0}}});
    p.inventory.items[0].reserved = Reservation{numbered_id(9), "Job", "", at_second(0)};
    refresh_piece(p.inventory, p.id, 12.7, at_second(5));
    EXPECT_EQ(p.inventory.items[0].status, StockStatus::used);
    EXPECT_FALSE(p.inventory.items[0].reserved.has_value());
    EXPECT_EQ(p.inventory.items[0].rev, 3u);  // one step for the reservation, one for the status

    // Still no room: a used piece keeps its rev.
    refresh_piece(p.inventory, p.id, 12.7, at_second(6));
    EXPECT_EQ(p.inventory.items[0].rev, 3u);
    EXPECT_EQ(p.inventory.items[0].updated, at_second(5));

    // The cut taken back: the piece is in stock again.
    p.inventory.history[0].deleted = true;
    refresh_piece(p.inventory, p.id, 12.7, at_second(7));
    EXPECT_EQ(p.inventory.items[0].status, StockStatus::in_stock);
    EXPECT_EQ(p.inventory.items[0].rev, 4u);
  }
  {
    Piece p(304.8, 304.8);
    p.cut({{square(0, 0, 200, 200)}, {{0, 0, 0, 0}}});
    p.inventory.items[0].status = StockStatus::scrapped;
    p.inventory.items[0].reserved = Reservation{numbered_id(9), "Job", "", at_second(0)};
    refresh_piece(p.inventory, p.id, 12.7, at_second(5));
    EXPECT_EQ(p.inventory.items[0].status, StockStatus::scrapped);
    EXPECT_FALSE(p.inventory.items[0].reserved.has_value());
    EXPECT_EQ(p.inventory.items[0].rev, 2u);
  }
}

TEST(PieceRoom, HugePieceSearchesCornersInsteadOfAGrid) {
  // 100 km square: far too many cells for a grid. A cut over everything
  // but a 6-cell strip at the top right leaves room exactly there.
  const double side = 1e8;
  Piece p(side, side);
  p.cut({{square(0, 0, side, side - 300 - 12.7)}, {{0, 0, 0, 0}}});
  EXPECT_TRUE(p.room());
  p.cut({{square(0, side - 200, side, side)}, {{0, 0, 0, 0}}});
  EXPECT_FALSE(p.room());
}

}  // namespace
}  // namespace torvane::core
