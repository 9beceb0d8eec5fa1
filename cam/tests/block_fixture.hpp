// Blocks and cut settings for the block path tests.
#pragma once

#include <numeric>

#include "cam/plan/plan_records.hpp"
#include "geometry/block.hpp"

namespace torvane::cam::block_fixture {

// rows x cols cells of w x h at `gap`, the lower-left cell's corner at (x, y).
inline geometry::GridBlock grid_block(std::size_t rows, std::size_t cols, double w, double h, double gap, double x,
                                      double y) {
  geometry::GridBlock b;
  b.rows = rows;
  b.cols = cols;
  b.cells.resize(rows * cols);
  std::iota(b.cells.begin(), b.cells.end(), std::size_t{0});
  b.cell_w = w;
  b.cell_h = h;
  b.gap = gap;
  b.origin_x = x;
  b.origin_y = y;
  return b;
}

inline CutSettings block_settings(double width = 2.0, double lead_in = 3.0, double overcut = 1.0,
                                  core::CutDirection direction = core::CutDirection::Conventional) {
  CutSettings s;
  s.cut_width_mm = width;
  s.feed_mm_min = 1500;
  s.lead_in = core::Lead{core::LeadKind::Line, lead_in, 0};
  s.overcut_mm = overcut;
  s.cut_direction = direction;
  s.chain_blocks = true;
  return s;
}

}  // namespace torvane::cam::block_fixture
