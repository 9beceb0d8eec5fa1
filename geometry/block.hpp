// Blocks of parts: equal rectangles laid edge to edge in rows and columns at
// one gap, so that a single cut down each gap serves both neighbours. Finds
// them among the placed parts of a sheet, gives their grid lines, and tells
// which contours are rectangles (axis-aligned, or after a turn).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::geometry {

// One block found. cells is row-major (rows x cols part indices); row 0 is the
// lowest row, column 0 the leftmost.
struct GridBlock {
  std::vector<std::size_t> cells;
  std::size_t rows = 0;
  std::size_t cols = 0;
  double cell_w = 0.0;    // mean width of the members
  double cell_h = 0.0;    // mean height of the members
  double origin_x = 0.0;  // lower-left corner of the cell in row 0, column 0, fitted
  double origin_y = 0.0;
  double gap = 0.0;       // the gap the block was found with

  friend bool operator==(const GridBlock&, const GridBlock&) = default;
};

struct PartGrids {
  std::vector<GridBlock> blocks;  // in the order of each block's smallest part index
  // Pairs (i, j), i < j, that face each other across exactly the gap, less
  // those whose two parts lie in one block.
  std::vector<std::pair<std::size_t, std::size_t>> touching;

  friend bool operator==(const PartGrids&, const PartGrids&) = default;
};

// Turning the contour by angle_deg (in [0, 90)) counter-clockwise about the
// centre of its bounding box makes it the axis-aligned rectangle `rect`.
struct RotatedRect {
  kernel::Rect rect;
  double angle_deg = 0.0;

  friend bool operator==(const RotatedRect&, const RotatedRect&) = default;
};

// Finds the blocks among the rectangles of one sheet (one entry per placed
// part, absent for a part that is no rectangle). A part whose joinable flag is
// false, or lies beyond the flags, joins no block but still has its touching
// pairs. Every pair is tested: n(n - 1)/2 tests.
PartGrids detect_part_grids(std::span<const std::optional<kernel::Rect>> rectangles,
                            const std::vector<bool>& joinable, double gap);

// The cols + 1 lines down the middle of each gap between columns, with the two
// outer lines half a gap outside the block.
std::vector<double> block_column_edges_x(const GridBlock& block);

// The rows + 1 lines down the middle of each gap between rows.
std::vector<double> block_row_edges_y(const GridBlock& block);

// The box of a closed polyline that is an axis-aligned rectangle within
// 0.01 mm (extra vertices along the sides allowed), or nothing.
std::optional<kernel::Rect> pline_as_axis_rect(const kernel::Pline& pl);

// The rectangle a closed polyline becomes once turned about the centre of its
// bounding box so that its sides are axis-parallel, or nothing.
std::optional<RotatedRect> pline_as_rotated_rect(const kernel::Pline& pl);

}  // namespace torvane::geometry
