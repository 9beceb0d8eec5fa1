// One pierce per block: a block of touching rectangles cut as a single chain
// from one pierce, every shared line once, leaving the block through the
// material around it where the chain must jump a line already cut. Four
// mirror variants are built, checked by the block self-check and ranked;
// unsupported shapes, blocks without chaining, and chains no variant of
// which is sound are cut line by line instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cam/blocks/block_lines.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/offset/start.hpp"
#include "geometry/block.hpp"

namespace torvane::cam {

// One step of a chain pattern at grid position (along, across): indices of
// edge lines along the pattern's long direction and across it, -1 meaning
// ext before the first line and one past the last ext beyond it.
enum class ChainStepKind : std::uint8_t {
  Move,  // go to the point and pierce there
  Cut,   // cut a straight line to the point
};
struct ChainStep {
  ChainStepKind kind = ChainStepKind::Cut;
  CutKind cut_kind = CutKind::Profile;  // LeadIn, Profile or Link for a Cut
  std::int32_t along = 0;
  std::int32_t across = 0;
  friend bool operator==(const ChainStep&, const ChainStep&) = default;
};

// The chain of one row of n >= 2 parts (across lines 0 and 1): pierced below
// the first interior line, two parts finished in nine steps, each further
// part reached by three links alternately above and below.
std::vector<ChainStep> chain_steps_single_row(std::int32_t n);
// The chain of two rows of n >= 2 parts (across lines 0, 1, 2), pierced left
// of the middle line.
std::vector<ChainStep> chain_steps_double_row(std::int32_t n);
// The fixed 36-step chain of a 3 x 3 block.
std::vector<ChainStep> chain_steps_three_by_three();

// The point of a grid position: with `transpose` along indexes the row lines
// and across the column lines, else the other way round; flip_x maps column
// i to C - i and flip_y row j to R - j; an index below 0 lies ext before the
// first line, one above the last ext beyond it.
P grid_step_point(std::span<const double> xs, std::span<const double> ys, double ext, bool transpose, bool flip_x,
                  bool flip_y, std::int32_t along, std::int32_t across);

// The block's path: with chain_blocks and a supported shape (one or two rows
// or columns, or 3 x 3) the best sound chain variant, else (or when none is
// sound, or the best comes too close to its surroundings while the line cut
// does not and is sound) the line-by-line cut. Every Pierce carries `source`;
// `reference` is where the head comes from (the sheet's min corner). Never
// fails.
BlockPath plan_block_cuts(const geometry::GridBlock& block, const CutSettings& settings, const PierceSource& source,
                          const LeadObstacles& obstacles, P reference);

}  // namespace torvane::cam
