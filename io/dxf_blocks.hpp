// Expands the block references (INSERTs) of a DXF drawing: every copy of a
// block, scaled, turned, mirrored and arrayed, placed with one affine map,
// its entities converted at the copy's final size and sorted by layer rule,
// with a copy budget against drawings whose nesting or arrays would explode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/dxf_convert.hpp"
#include "io/dxf_model.hpp"
#include "io/dxf_prescan.hpp"
#include "io/layers.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// (x, y) -> (t0 x + t1 y + t4, t2 x + t3 y + t5).
struct Transform {
  double t0 = 1, t1 = 0, t2 = 0, t3 = 1, t4 = 0, t5 = 0;

  kernel::P apply(kernel::P p) const { return {t0 * p.x + t1 * p.y + t4, t2 * p.x + t3 * p.y + t5}; }
  static Transform scaling(double k) { return {k, 0, 0, k, 0, 0}; }
};

// Block name (exact text) -> the first definition of that name.
using BlockTable = std::unordered_map<std::string_view, const DxfBlock*>;

// The table of the drawing's blocks; it points into `blocks`.
BlockTable make_block_table(const std::vector<DxfBlock>& blocks);

inline constexpr std::size_t insert_copy_budget = 500000;

// Output vertices one file may produce. Not a rule of the drawing format but
// a safety limit: the copy budget bounds copies, not geometry, and a short
// hostile file (an ellipse that never fits, many copies of a long polyline)
// could otherwise make billions of vertices. No real drawing comes near it.
inline constexpr std::size_t dxf_vertex_budget = 20000000;

// What all INSERTs of one file share.
struct ExpansionContext {
  BlockTable blocks;
  LayerRuleLookup layer_rule;
  // The raw scan's block lists; null when the file had no raw scan.
  const std::unordered_map<std::string, std::vector<RawEntity>>* raw_blocks = nullptr;
  std::size_t copy_budget = insert_copy_budget;
  // Shared with the entities outside blocks.
  std::size_t vertex_budget = dxf_vertex_budget;
};

// What one top-level INSERT and everything nested in it produced.
struct InsertAccumulator {
  std::vector<kernel::Pline> contours;
  std::vector<kernel::Pline> marks;
  std::vector<FeatureLayerGroup> features;
  SkipTally tally;
};

enum class InsertExpansion {
  Done,             // placed, with what it could not place in the tally
  TooManyCopies,    // the copy budget ran out: the whole top-level INSERT fails
  TooManyVertices,  // the vertex budget ran out: the whole read fails
};

// Expands one INSERT on its effective layer under the parent transform.
// `enclosing` holds the names of the blocks being expanded around it,
// outermost first; it is the same when the call returns.
InsertExpansion expand_insert(ExpansionContext& context, const DxfInsert& insert,
                              std::string_view layer, const Transform& parent,
                              std::vector<std::string_view>& enclosing,
                              InsertAccumulator& accumulator);

// Maps a polyline converted at the copy's largest stretch by the normalised
// transform (linear part divided by that stretch, and the translation). A
// similarity keeps arcs (bulges negated when it mirrors); any other map
// turns arcs into chords within 0.01 mm first. Past `vertex_limit` points
// the chording stops and the result is longer than the limit.
kernel::Pline transform_pline(const Transform& normalised, bool similarity, bool mirrors,
                              const kernel::Pline& pl,
                              std::size_t vertex_limit = geometry::no_vertex_limit);

}  // namespace torvane::io
