// Where a stock piece was already cut, and whether it still has room: the
// placed outlines of its live cuts, their boxes grown by the clearance, the
// test for a free 152.4 mm square on a 25.4 mm grid, and the refresh of a
// piece's status and reservation after its cuts change.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock_records.hpp"

namespace torvane::core {

// x0, y0, x1, y1, ... in millimetres on the piece.
using PlacedOutline = std::vector<double>;
// x0, y0, x1, y1: an outline's bounding box grown by the clearance.
using OutlineBox = std::array<double, 4>;

// The shape's outline turned about its origin by the copy's rotation and
// moved to the copy's position.
PlacedOutline placed_outline_of_copy(const CutShape& shape, const CutCopy& copy);

// The copies of one layout, each shape's outline turned about the origin and
// moved to the copy's position. Copies naming no shape give nothing.
std::vector<PlacedOutline> placed_outlines_of_layout(const SheetLayout& layout);

// The placed outlines of every live record cut from the piece, record by
// record and copy by copy.
std::vector<PlacedOutline> collect_cut_outlines_of_piece(std::span<const CutRecord> history,
                                                         const base::Uuid& piece_id);

// One box per outline that has a point.
std::vector<OutlineBox> cut_outline_boxes(std::span<const PlacedOutline> outlines, double clearance_mm);

// True when a free 6 x 6 cell square is left on the piece's grid.
bool piece_has_room(const Inventory& inventory, const StockItem& item, double clearance_mm);

// After the piece's cuts changed: its reservation ends, and unless it is
// scrapped its status becomes in_stock with room and used without.
void refresh_piece(Inventory& inventory, const base::Uuid& piece_id, double clearance_mm,
                   const base::Timestamp& now);

}  // namespace torvane::core
