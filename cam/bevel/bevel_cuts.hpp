// The bevel-head planner's working records: a path piece (a line or arc with
// its start) and a cut piece (a path piece with the head tilt at both ends,
// its feed and kind), the operations on runs of them, their conversion into
// toolpath steps, and the probes the planner asks while it places cuts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

struct PathPiece {
  Seg seg;
  P from;
  friend bool operator==(const PathPiece&, const PathPiece&) = default;
};

struct CutPiece {
  PathPiece piece;
  double tilt_from_deg = 0.0;  // signed head tilt at the start
  double tilt_to_deg = 0.0;    // and at the end
  double feed_mm_min = 0.0;
  CutKind kind = CutKind::Profile;
  friend bool operator==(const CutPiece&, const CutPiece&) = default;
};

// One copy's cross-section at one depth level, on the sheet.
struct DepthShape {
  kernel::Pline outline;
  std::vector<kernel::Pline> holes;
  kernel::Rect extents;  // the box of the outline
  friend bool operator==(const DepthShape&, const DepthShape&) = default;
};

// A line's chord, an arc's radius (taken at `from`) times its absolute sweep;
// an arc ending where it starts is a full circle.
double piece_length(const PathPiece& piece);
double pieces_length(std::span<const PathPiece> pieces);

// The point at fraction f (0..1) of the piece.
P point_at_fraction(const PathPiece& piece, double f);

// The unit direction of travel at fraction f of the piece; (0, 0) for a
// line of no length or an arc of no radius.
P tangent_at_fraction(const PathPiece& piece, double f);

// The piece from its start to the point at fraction f.
PathPiece split_piece_at(const PathPiece& piece, double f);

// The parts of the run (pieces end to start) between distances a and b from
// its start; pieces of no length are dropped, parts of 1e-5 mm or less too.
std::vector<PathPiece> slice_pieces(std::span<const PathPiece> pieces, double a, double b);

// Every piece at one tilt, feed and kind.
std::vector<CutPiece> cut_pieces_with_tilt(std::span<const PathPiece> pieces, double tilt_deg,
                                           double feed_mm_min, CutKind kind);

// The tilt going linearly with distance from t0 to t1 over `total` mm,
// starting `running` mm in; `running` grows by the pieces' length. A total
// of 0 or less (or not a number) gives t1 everywhere.
std::vector<CutPiece> cut_pieces_with_tilt_ramp(std::span<const PathPiece> pieces, double total,
                                                double& running, double t0, double t1,
                                                double feed_mm_min, CutKind kind);

// The same over the run's own length, from its start.
std::vector<CutPiece> cut_pieces_with_tilt_ramp(std::span<const PathPiece> pieces, double t0, double t1,
                                                double feed_mm_min, CutKind kind);

// Removes the pieces of 1e-5 mm or less (or of a length that is not a
// number); the others keep their order.
void drop_short_pieces(std::vector<CutPiece>& pieces);

// One step per piece: a TiltCut to the end tilt when the tilts differ by more
// than 0.01 degrees, else a Cut.
std::vector<ToolpathOp> cut_pieces_to_ops(std::span<const CutPiece> pieces);

// The point nearest to `to` among `best` and `points` (strictly nearer
// replaces; earlier wins ties).
P nearest_sample(std::span<const P> points, P best, P to);

// From (index, point), the Profile piece among `pieces` (numbered from
// `first_index`) with the sample (every 0.05 mm) nearest to `to`; the seed
// when none is strictly nearer.
std::pair<std::size_t, P> nearest_profile_point(std::span<const CutPiece> pieces, std::size_t first_index,
                                                std::pair<std::size_t, P> best, P to);

// The point lists of more than two points as closed polylines of straight
// segments, in order (the optional first list first).
std::vector<kernel::Pline> closed_traces(std::optional<std::vector<P>> first, std::vector<std::vector<P>> rest);

// True when p lies in the shape's material or nearer than r to one of its
// contours (false outside the extents grown by max(r, 0)).
bool point_near_shape(P p, double r, const DepthShape& shape);

}  // namespace torvane::cam
