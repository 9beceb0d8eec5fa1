#include "core/stock/stock_room.hpp"

#include <cmath>
#include <cstdint>

#include "core/stock/stock.hpp"
#include "geometry/place.hpp"

namespace torvane::core {

namespace {

// Every division by the cell size uses the double one unit in the last place
// above the one nearest to 25.4, so that a size of exactly n cells written in
// millimetres never rounds up into cell n.
constexpr double cell_divisor = 25.400000000000002;
constexpr std::size_t window_cells = 6;
// Above this many cells (a piece of some 100 m by 100 m) the grid is not
// built; the free square is searched among the corners the boxes give.
constexpr std::size_t max_grid_cells = std::size_t{1} << 24;

struct CellBox {
  std::size_t c0, r0, c1, r1;  // cells [c0, c1) x [r0, r1)
};

// A free window, slid left and then down as far as it stays free, ends with
// its left side at column 0 or at a box's right edge, and its lower side at
// row 0 or at a box's upper edge; so those corners are the only ones to try.
bool has_free_window_among_corners(std::span<const CellBox> boxes, std::size_t columns, std::size_t rows) {
  std::vector<std::size_t> cs{0}, rs{0};
  for (const CellBox& b : boxes) {
    cs.push_back(b.c1);
    rs.push_back(b.r1);
  }
  for (std::size_t c : cs) {
    if (c + window_cells > columns) continue;
    for (std::size_t r : rs) {
      if (r + window_cells > rows) continue;
      bool free = true;
      for (const CellBox& b : boxes)
        if (b.c0 < c + window_cells && c < b.c1 && b.r0 < r + window_cells && r < b.r1) {
          free = false;
          break;
        }
      if (free) return true;
    }
  }
  return false;
}

// A floored or ceiled cell position as a count: negative and NaN give 0, and
// nothing exceeds `limit`.
std::size_t cell_count(double v, std::size_t limit) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<std::size_t>(v);
}

void append_placed(const SheetLayout& layout, std::vector<PlacedOutline>& out) {
  for (const CutCopy& copy : layout.copies) {
    if (copy.shape >= layout.shapes.size()) continue;
    out.push_back(placed_outline_of_copy(layout.shapes[copy.shape], copy));
  }
}

}  // namespace

PlacedOutline placed_outline_of_copy(const CutShape& shape, const CutCopy& copy) {
  geometry::Placement placement;
  placement.x_mm = copy.x_mm;
  placement.y_mm = copy.y_mm;
  placement.rotation_deg = copy.rotation_deg;
  const std::vector<double>& outline = shape.outline;
  PlacedOutline placed;
  placed.reserve(outline.size() & ~std::size_t{1});
  for (std::size_t i = 0; i + 1 < outline.size(); i += 2) {
    const kernel::P p = geometry::place_point(placement, {0.0, 0.0}, {outline[i], outline[i + 1]});
    placed.push_back(p.x);
    placed.push_back(p.y);
  }
  return placed;
}

std::vector<PlacedOutline> placed_outlines_of_layout(const SheetLayout& layout) {
  std::vector<PlacedOutline> out;
  append_placed(layout, out);
  return out;
}

std::vector<PlacedOutline> collect_cut_outlines_of_piece(std::span<const CutRecord> history,
                                                         const base::Uuid& piece_id) {
  std::vector<PlacedOutline> out;
  for (const CutRecord& record : history)
    if (!record.deleted && record.stock == piece_id) append_placed(record.layout, out);
  return out;
}

std::vector<OutlineBox> cut_outline_boxes(std::span<const PlacedOutline> outlines, double clearance_mm) {
  std::vector<OutlineBox> boxes;
  boxes.reserve(outlines.size());
  for (const PlacedOutline& outline : outlines) {
    if (outline.size() < 2) continue;
    double x0 = outline[0], x1 = outline[0], y0 = outline[1], y1 = outline[1];
    for (std::size_t i = 2; i + 1 < outline.size(); i += 2) {
      const double x = outline[i], y = outline[i + 1];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    boxes.push_back({x0 - clearance_mm, y0 - clearance_mm, x1 + clearance_mm, y1 + clearance_mm});
  }
  return boxes;
}

bool piece_has_room(const Inventory& inventory, const StockItem& item, double clearance_mm) {
  const std::size_t huge = std::size_t{1} << 40;
  const std::size_t columns = cell_count(std::floor(item.w_mm / cell_divisor + 0.00001), huge);
  const std::size_t rows = cell_count(std::floor(item.l_mm / cell_divisor + 0.00001), huge);
  if (columns < window_cells || rows < window_cells) return false;

  const std::vector<OutlineBox> boxes =
      cut_outline_boxes(collect_cut_outlines_of_piece(inventory.history, item.id), clearance_mm);
  std::vector<CellBox> cells;
  cells.reserve(boxes.size());
  for (const OutlineBox& b : boxes)
    cells.push_back({cell_count(std::floor(b[0] / cell_divisor), columns),
                     cell_count(std::floor(b[1] / cell_divisor), rows),
                     cell_count(std::ceil(b[2] / cell_divisor), columns),
                     cell_count(std::ceil(b[3] / cell_divisor), rows)});
  if (columns > max_grid_cells / rows) return has_free_window_among_corners(cells, columns, rows);

  std::vector<std::uint32_t> blocked(columns * rows, 0);
  for (const CellBox& b : cells)
    for (std::size_t r = b.r0; r < b.r1; ++r)
      for (std::size_t c = b.c0; c < b.c1; ++c) blocked[r * columns + c] = 1;

  // Summed-area table with a zero first row and column: any window's count
  // of blocked cells is four look-ups.
  const std::size_t stride = columns + 1;
  std::vector<std::uint32_t> sums(stride * (rows + 1), 0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c)
      sums[(r + 1) * stride + c + 1] =
          blocked[r * columns + c] + sums[r * stride + c + 1] + sums[(r + 1) * stride + c] - sums[r * stride + c];

  for (std::size_t r = 0; r + window_cells <= rows; ++r)
    for (std::size_t c = 0; c + window_cells <= columns; ++c) {
      const std::size_t r6 = r + window_cells, c6 = c + window_cells;
      if (sums[r6 * stride + c6] - sums[r * stride + c6] - sums[r6 * stride + c] + sums[r * stride + c] == 0)
        return true;
    }
  return false;
}

void refresh_piece(Inventory& inventory, const base::Uuid& piece_id, double clearance_mm,
                   const base::Timestamp& now) {
  if (StockItem* item = find_live_item(inventory, piece_id)) clear_reservation(*item, now);
  StockItem* item = find_live_item(inventory, piece_id);
  if (item == nullptr || item->status == StockStatus::scrapped) return;
  const StockStatus status = piece_has_room(inventory, *item, clearance_mm) ? StockStatus::in_stock
                                                                              : StockStatus::used;
  if (status == item->status) return;
  item->status = status;
  mark_changed(*item, now);
}

}  // namespace torvane::core
