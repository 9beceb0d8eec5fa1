/*
 * Handles runs of lines and arcs for the bevel-head planner as plain values: pieces are measured,
 * cut down to a stretch, given tilts and turned into toolpath steps. Most of it rests on
 * piece_length and point_at_fraction, so cuts and tilts are placed by distance travelled, along
 * arcs as along lines. A run becomes cut pieces with a fixed or ramping tilt, and
 * cut_pieces_to_ops then picks the step type from each piece's two tilts. The functions share no
 * state; a ramp that spans several calls keeps its progress in a variable of the caller's. The
 * remaining functions answer nearness questions about samples, traces and cross-sections.
 */
#include "cam/bevel/bevel_cuts.hpp"

#include <algorithm>
#include <cmath>

#include "base/order.hpp"
#include "cam/offset/arc_sweep.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

// Pieces must be longer than this to be kept, both in slice_pieces and in drop_short_pieces.
constexpr double short_piece_mm = 1e-5;
constexpr double tilt_change_deg = 0.01;
constexpr double profile_sample_mm = 0.05;

// A positive turn carries +x toward +y, so the direction of an arc has to come in through the sign
// of the angle.
P rotate_about(P p, P c, double turn) {
  const P r = p - c;
  const double cs = std::cos(turn);
  const double sn = std::sin(turn);
  return c + P{r.x * cs - r.y * sn, r.x * sn + r.y * cs};
}

// The piece between fractions f0 and f1 of itself.
PathPiece piece_between(const PathPiece& piece, double f0, double f1) {
  const P from = point_at_fraction(piece, f0);
  const P to = point_at_fraction(piece, f1);
  // An arc's part keeps the centre and direction, so only its ends are recomputed.
  if (const auto* a = std::get_if<Arc>(&piece.seg)) return {Arc{to, a->center, a->ccw}, from};
  return {Line{to}, from};
}

}  // namespace

double piece_length(const PathPiece& piece) { return segment_length(piece.from, piece.seg); }

double pieces_length(std::span<const PathPiece> pieces) {
  double total = 0.0;
  for (const PathPiece& p : pieces) total += piece_length(p);
  return total;
}

P point_at_fraction(const PathPiece& piece, double f) {
  if (const auto* a = std::get_if<Arc>(&piece.seg)) {
    // The start is rotated about the centre, so the result keeps the start's radius; at f = 1 it
    // matches the stored end only as closely as that end lies on the same circle.
    return rotate_about(piece.from, a->center, f * arc_sweep_angle(piece.from, a->to, a->center, a->ccw));
  }
  const P to = seg_to(piece.seg);
  return piece.from + (to - piece.from) * f;
}

P tangent_at_fraction(const PathPiece& piece, double f) {
  if (const auto* a = std::get_if<Arc>(&piece.seg)) {
    // The tangent is the outward radius turned a quarter: at (1, 0) about the origin it is (0, 1)
    // counter-clockwise and (0, -1) clockwise.
    const P r = unit_or_zero(point_at_fraction(piece, f) - a->center);
    return a->ccw ? P{-r.y, r.x} : P{r.y, -r.x};
  }
  return unit_or_zero(seg_to(piece.seg) - piece.from);
}

PathPiece split_piece_at(const PathPiece& piece, double f) {
  const P to = point_at_fraction(piece, f);
  if (const auto* a = std::get_if<Arc>(&piece.seg)) return {Arc{to, a->center, a->ccw}, piece.from};
  return {Line{to}, piece.from};
}

// Each piece covers s to s + t of the run and is clipped to a..b. With two 10 mm lines, a = 4 and
// b = 15, the first gives fractions 0.4 to 1 and the second 0 to 0.5.
std::vector<PathPiece> slice_pieces(std::span<const PathPiece> pieces, double a, double b) {
  std::vector<PathPiece> out;
  double s = 0.0;
  for (const PathPiece& piece : pieces) {
    const double t = piece_length(piece);
    // The negated test also skips a length that is not a number, which would otherwise spoil s for
    // the pieces after it; it keeps the divisions by t valid too.
    if (!(t > 0)) continue;
    const double lo = std::max(a, s);
    const double hi = std::min(b, s + t);
    if (hi - lo > short_piece_mm) out.push_back(piece_between(piece, (lo - s) / t, (hi - s) / t));
    s += t;
  }
  return out;
}

std::vector<CutPiece> cut_pieces_with_tilt(std::span<const PathPiece> pieces, double tilt_deg,
                                           double feed_mm_min, CutKind kind) {
  std::vector<CutPiece> out;
  out.reserve(pieces.size());
  for (const PathPiece& p : pieces) out.push_back({p, tilt_deg, tilt_deg, feed_mm_min, kind});
  return out;
}

// The tilt at each piece end is read from the distance covered so far. With total 40, running 10
// and tilts 0 to 20, a 10 mm piece goes from 5 to 10 degrees and leaves running at 20. Nothing
// clamps the fractions, so running past total carries the tilt beyond t1.
std::vector<CutPiece> cut_pieces_with_tilt_ramp(std::span<const PathPiece> pieces, double total,
                                                double& running, double t0, double t1,
                                                double feed_mm_min, CutKind kind) {
  std::vector<CutPiece> out;
  out.reserve(pieces.size());
  const bool spread = total > 0;
  for (const PathPiece& p : pieces) {
    const double c = running;
    const double f0 = spread ? c / total : 1.0;
    running = c + piece_length(p);
    const double f1 = spread ? running / total : 1.0;
    out.push_back({p, t0 + f0 * (t1 - t0), t0 + f1 * (t1 - t0), feed_mm_min, kind});
  }
  return out;
}

std::vector<CutPiece> cut_pieces_with_tilt_ramp(std::span<const PathPiece> pieces, double t0, double t1,
                                                double feed_mm_min, CutKind kind) {
  double running = 0.0;
  return cut_pieces_with_tilt_ramp(pieces, pieces_length(pieces), running, t0, t1, feed_mm_min, kind);
}

void drop_short_pieces(std::vector<CutPiece>& pieces) {
  std::erase_if(pieces, [](const CutPiece& p) { return !(piece_length(p.piece) > short_piece_mm); });
}

std::vector<ToolpathOp> cut_pieces_to_ops(std::span<const CutPiece> pieces) {
  std::vector<ToolpathOp> out;
  out.reserve(pieces.size());
  for (const CutPiece& p : pieces) {
    // Neither step stores the start point or the start tilt, so the steps hold only when run in
    // order from the first piece's start and tilt.
    if (std::fabs(p.tilt_to_deg - p.tilt_from_deg) > tilt_change_deg) {
      out.push_back(TiltCut{p.piece.seg, p.tilt_to_deg, p.feed_mm_min, p.kind});
    } else {
      out.push_back(Cut{p.piece.seg, p.feed_mm_min, p.kind});
    }
  }
  return out;
}

P nearest_sample(std::span<const P> points, P best, P to) {
  double best_d = distance(best, to);
  for (const P p : points) {
    const double d = distance(p, to);
    if (base::total_less(d, best_d)) {
      best = p;
      best_d = d;
    }
  }
  return best;
}

std::pair<std::size_t, P> nearest_profile_point(std::span<const CutPiece> pieces, std::size_t first_index,
                                                std::pair<std::size_t, P> best, P to) {
  double best_d = distance(best.second, to);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Other kinds are passed over but still counted, so the returned index fits the whole list and
    // not just its Profile pieces.
    if (pieces[i].kind != CutKind::Profile) continue;
    const std::vector<P> samples = sample_segment(pieces[i].piece.from, pieces[i].piece.seg, profile_sample_mm);
    // front() and subspan(1) below need at least one sample.
    if (samples.empty()) continue;
    const P near = nearest_sample(std::span(samples).subspan(1), samples.front(), to);
    const double d = distance(near, to);
    if (base::total_less(d, best_d)) {
      best = {first_index + i, near};
      best_d = d;
    }
  }
  return best;
}

std::vector<kernel::Pline> closed_traces(std::optional<std::vector<P>> first, std::vector<std::vector<P>> rest) {
  std::vector<kernel::Pline> out;
  const auto add = [&](const std::vector<P>& points) {
    // Lists that are too short vanish without a placeholder, so positions in the result need not
    // match those in the input.
    if (points.size() > 2) out.push_back(kernel::pline_from_points(points, true));
  };
  if (first) add(*first);
  for (const std::vector<P>& points : rest) add(points);
  return out;
}

bool point_near_shape(P p, double r, const DepthShape& shape) {
  // A negative r must not shrink the box, or points in the material near its edge would be turned
  // away.
  const double grow = std::max(r, 0.0);
  const kernel::Rect& box = shape.extents;
  if (p.x < box.min.x - grow || p.x > box.max.x + grow || p.y < box.min.y - grow || p.y > box.max.y + grow) {
    return false;
  }
  const bool in_outline = kernel::pline_contains_point(shape.outline, p);
  const bool in_hole = std::any_of(shape.holes.begin(), shape.holes.end(),
                                   [&](const kernel::Pline& h) { return kernel::pline_contains_point(h, p); });
  // A point inside a hole is not in the material, but it can still be too near a contour, so it
  // goes on to the distance test.
  if (in_outline && !in_hole) return true;
  const auto near = [&](const kernel::Pline& pl) {
    const auto c = kernel::pline_closest_point(pl, p);
    return c && c->distance < r;
  };
  return near(shape.outline) || std::any_of(shape.holes.begin(), shape.holes.end(), near);
}

}  // namespace torvane::cam
