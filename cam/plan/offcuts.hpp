// Pieces worth keeping from the free area of a planned sheet: offcuts of the
// machine's sizes laid at anchors along the sheet edges and the obstacles,
// the one largest rest piece, the open trim paths that free them and the
// cuts appended to the sheet's toolpath.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/json/record.hpp"
#include "cam/plan/plan_records.hpp"
#include "core/machine/machine.hpp"
#include "geometry/json_pline.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

using kernel::Rect;

// A named rectangle cut off a sheet, in sheet millimetres.
struct OffcutPiece {
  std::string name;
  Rect rect;
  friend bool operator==(const OffcutPiece&, const OffcutPiece&) = default;
};

template <class V>
void fields(V& v, OffcutPiece& p) {
  v.record("OffcutPiece", base::json::skip_unknown);
  v("name", p.name);
  v("rect", p.rect);
}

// A point on a sheet edge; a piece laid there spans from `at` towards
// dir_x (+1 or -1) and dir_y (+1 or -1).
struct OffcutAnchor {
  P at;
  int dir_x = 1;
  int dir_y = 1;
  friend bool operator==(const OffcutAnchor&, const OffcutAnchor&) = default;
};

// The anchors: the bottom then the top edge (the two sheet corners, then
// each obstacle's max x growing right and min x growing left, where they lie
// on the sheet), then the left and the right edge (each obstacle's max y
// growing up and min y growing down).
std::vector<OffcutAnchor> offcut_anchors(const Rect& sheet, std::span<const Rect> obstacles);

// The widths v of the (width, height) pairs with min <= v < max, in order.
std::vector<double> widths_in_range(std::span<const std::pair<double, double>> pairs, double min,
                                    double max);

// The largest rectangle of target size (w, l), at least (min_w, min_l), that
// fits at the anchor among the obstacles. A gap to the sheet edge of at most
// 0.01 mm is closed and one narrower than `kerf` grows to a full kerf; none
// when nothing fits or the anchor lies inside an obstacle.
std::optional<Rect> fit_rect_at_anchor(const Rect& sheet, std::span<const Rect> obstacles,
                                       const OffcutAnchor& anchor, double w, double l,
                                       double min_w, double min_l, double kerf);

// The length of the piece's sides that lie more than 0.01 mm off the
// matching sheet edge: what must be cut to free it.
double piece_cut_length(const Rect& sheet, const Rect& piece);

// Up to 8 offcuts, in the order found: each round takes the best-filling fit
// of any size, orientation and anchor (ties: the shorter cut), among the cut
// boxes grown by `clearance` and the pieces already found.
std::vector<OffcutPiece> search_offcuts(const Rect& sheet, std::span<const Rect> cut_boxes,
                                        std::span<const core::StockSize> sizes,
                                        double smallest_share, double clearance, double kerf);

// The one best fit of the sheet's own size among the obstacles grown by
// `clearance`, both sides at least `smallest_side`.
std::optional<Rect> search_rest_piece(const Rect& sheet, std::span<const Rect> obstacles,
                                      double clearance, double kerf, double smallest_side);

// The open trim paths that free the piece: its corners grown by half
// `cut_width` and clamped to the sheet, one path per cyclic run of sides off
// the sheet edge, the run with the bottom side (else right, top, left) first.
// None for a piece touching no edge or all four.
std::vector<std::vector<P>> remnant_cut_path(const Rect& sheet, const Rect& piece,
                                             double cut_width);

// Appends a labelled block of trim cuts per piece, nearest path end first
// from the head, corners slowed when the settings ask, and recomputes the
// statistics and per-step seconds of the whole toolpath from sheet.min.
// `cut_parts` are the placed outlines of the sheet's copies, all cut free by
// now: on a torch table the block's rapids go round them.
void append_offcut_cuts(SheetPlan& plan, std::span<const OffcutPiece> pieces, const Rect& sheet,
                        const CutSettings& settings, std::span<const kernel::Pline> cut_parts);

}  // namespace torvane::cam
