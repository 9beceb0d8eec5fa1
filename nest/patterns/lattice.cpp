/*
 * Builds a lattice that repeats a motif of copies of one part. lattice_layout turns the no-fit
 * polygons of the motif's pairs into rings of forbidden translations, reads the pitch along a row
 * from them, and reduces them to an upper envelope. find_row_offset then picks the sideways shift
 * and height of the next row from that envelope. The envelope only proposes trials: each is tested
 * against the no-fit polygons themselves, and the first that clears is returned. Rings and
 * envelope live in a row frame where rows run along x, while the lattice vectors and the final
 * test use sheet axes.
 */
#include "nest/patterns/lattice.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "geometry/place.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/problem/orders.hpp"

namespace torvane::nest {

namespace {

constexpr double lattice_eps = 1e-9;
// Added to the pitch and to the row height, so that neighbours stay just off contact.
constexpr double lattice_margin = 0.0002;
constexpr double neg_inf = -std::numeric_limits<double>::infinity();

// std::fmod keeps the sign of x, so negative remainders are moved up by one period: -3 with t = 10
// gives 7. A tiny negative x can round up to t itself.
double lattice_mod(double x, double t) {
  double r = std::fmod(x, t);
  if (r < 0.0) r += std::abs(t);
  return r;
}

// The column range k of position x: floor((first - x) / t) .. ceil((last - x) / t).
std::pair<std::int64_t, std::int64_t> column_range(const BreakpointProfile& env, double x, double t) {
  // Rounded outwards, so the end columns may fall outside the profile and callers have to drop
  // them. With breakpoints from -5 to 25, x = 3 and t = 10, k runs from -1 to 3, though only 3, 13
  // and 23 lie inside.
  return {base::saturating_cast<std::int64_t>(std::floor((env.breakpoints.front() - x) / t)),
          base::saturating_cast<std::int64_t>(std::ceil((env.breakpoints.back() - x) / t))};
}

// The column height at x: the highest envelope value over x + k t.
double column_height(const BreakpointProfile& env, double x, double t) {
  // column_range reads the first and last breakpoint, so an empty profile has to leave here.
  if (env.breakpoints.empty()) return neg_inf;
  const auto [k0, k1] = column_range(env, x, t);
  double best = neg_inf;
  for (std::int64_t k = k0; k <= k1; ++k) {
    if (auto v = locate_in_breakpoints(env, x + static_cast<double>(k) * t); v && *v > best) best = *v;
  }
  return best;
}

// One envelope piece seen from one column, as a linear function of the offset x.
struct ColumnLine {
  double value = 0.0;  // at the stretch's midpoint
  double slope = 0.0;
  double mid = 0.0;
  double at(double x) const { return value + slope * (x - mid); }
};

// The lines whose maximum is the column height inside the stretch round mid.
std::vector<ColumnLine> stretch_lines(const BreakpointProfile& env, double mid, double t) {
  std::vector<ColumnLine> lines;
  const std::vector<double>& b = env.breakpoints;
  const auto [k0, k1] = column_range(env, mid, t);
  // find_row_offset cuts the stretches at each breakpoint reduced modulo t, so no column crosses a
  // breakpoint inside a stretch and one line per k holds for its whole length.
  for (std::int64_t k = k0; k <= k1; ++k) {
    const double pos = mid + static_cast<double>(k) * t;
    // Leaving out the last breakpoint guarantees that b[gap + 1] exists.
    if (pos < b.front() || pos >= b.back()) continue;
    // A position on a breakpoint belongs to the gap on its right.
    const auto gap = static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), pos) - b.begin()) - 1;
    if (gap >= env.segments.size() || !env.segments[gap]) continue;
    const ProfileSegment& s = *env.segments[gap];
    const double slope = (s.end - s.start) / (b[gap + 1] - b[gap]);
    lines.push_back({s.start + slope * (pos - b[gap]), slope, mid});
  }
  return lines;
}

double lines_height(std::span<const ColumnLine> lines, double x) {
  double best = neg_inf;
  for (const ColumnLine& l : lines) best = std::max(best, l.at(x));
  return best;
}

struct OffsetBest {
  double x = 0.0;
  double f = 0.0;
};

// The minimum of the maximum of lines over [lo, hi], kinks searched last in
// first out.
OffsetBest stretch_minimum(std::span<const ColumnLine> lines, double lo, double hi) {
  const double flo = lines_height(lines, lo);
  const double fhi = lines_height(lines, hi);
  OffsetBest best = fhi < flo ? OffsetBest{hi, fhi} : OffsetBest{lo, flo};
  if (lines.empty()) return best;
  std::vector<std::pair<double, double>> work{{lo, hi}};
  // Each split lies strictly inside its range; the bound only guards
  // against rounding that would keep splitting.
  for (std::size_t rounds = 0; !work.empty() && rounds < 100000; ++rounds) {
    const auto [r, q] = work.back();
    work.pop_back();
    // A maximum of lines is convex, so the slopes at the two ends tell whether the minimum lies
    // between them. Of the lines on top at an end, v is the steepest rise at r and p the smallest
    // at q.
    const double u = lines_height(lines, r);
    const double w = lines_height(lines, q);
    double v = neg_inf;
    double p = std::numeric_limits<double>::infinity();
    for (const ColumnLine& l : lines) {
      if (l.at(r) >= u - lattice_eps) v = std::max(v, l.slope);
      if (l.at(q) >= w - lattice_eps) p = std::min(p, l.slope);
    }
    // Unless the height falls on leaving r and rises on reaching q, the minimum over this range is
    // at an end, which has been measured already.
    if (!(v < 0.0) || !(p > 0.0)) continue;
    // Where the line from (r, u) with slope v meets the line to (q, w) with slope p. For r = 0, u
    // = 6, v = -1 and q = 10, w = 9, p = 1 this is (3 - 10) / -2 = 3.5, at height 2.5.
    const double x = std::clamp((r * v + (w - u) - q * p) / (v - p), r, q);
    const double fx = lines_height(lines, x);
    if (fx < best.f) best = {x, fx};
    // A height above that crossing means a third line is on top at x, so both halves are searched
    // again. Otherwise x is the minimum of the range.
    if (fx > u + v * (x - r) + lattice_eps) {
      if (x - r > lattice_eps) work.emplace_back(r, x);
      if (q - x > lattice_eps) work.emplace_back(x, q);
    }
  }
  return best;
}

}  // namespace

bool primary_rows_along_x(const NestProblem& problem) {
  switch (problem.gather) {
    case Gather::bottom: return true;
    case Gather::left: return false;
    default: break;
  }
  const kernel::Rect& s = problem.sheet_box;
  // For the corner gathers, rows run along the shorter side of the sheet box, and along x when it
  // is square.
  return s.max.y - s.min.y >= s.max.x - s.min.x;
}

// Distances from the copy's box to the two sides it is gathered to, for lexicographic comparison.
// On a sheet from (0, 0) to (100, 200) with bottom_right, a box from (10, 5) to (30, 25) gives (5,
// 70). The motif is not placed yet, so values may be negative.
std::pair<double, double> motif_corner_key(const NestProblem& problem, std::uint64_t part,
                                           std::span<const MotifCopy> motif, std::uint64_t k) {
  const PartOrientation& o = problem.parts[part].orientations[motif[k].orientation];
  const kernel::P d = motif[k].offset;
  const kernel::Rect& s = problem.sheet_box;
  const double left = o.min_x + d.x - s.min.x;
  const double bottom = o.min_y + d.y - s.min.y;
  const double right = s.max.x - (o.max_x + d.x);
  const double top = s.max.y - (o.max_y + d.y);
  const bool tall = s.max.y - s.min.y >= s.max.x - s.min.x;
  switch (problem.gather) {
    case Gather::bottom_left: return tall ? std::pair{bottom, left} : std::pair{left, bottom};
    case Gather::bottom_right: return tall ? std::pair{bottom, right} : std::pair{right, bottom};
    case Gather::top_left: return tall ? std::pair{top, left} : std::pair{left, top};
    case Gather::top_right: return tall ? std::pair{top, right} : std::pair{right, top};
    case Gather::bottom: return {bottom, left};
    case Gather::left: return {left, bottom};
  }
  return {left, bottom};
}

std::vector<kernel::Polygon> transform_polygons(std::span<const kernel::Polygon> polygons, double cos, double sin,
                                                double tx, double ty) {
  auto turn = [&](Ring ring) {
    // Both coordinates are computed from the old point before the assignment, so the new x does
    // not leak into y.
    for (kernel::P& p : ring) p = {p.x * cos - p.y * sin + tx, p.y * cos + p.x * sin + ty};
    return ring;
  };
  std::vector<kernel::Polygon> out;
  out.reserve(polygons.size());
  for (const kernel::Polygon& poly : polygons) {
    std::vector<Ring> holes;
    holes.reserve(poly.holes.size());
    for (const Ring& h : poly.holes) holes.push_back(turn(h));
    out.push_back(make_closed_polygon(turn(poly.outer), std::move(holes)));
  }
  return out;
}

// Works in two passes: stretch by stretch it minimises the column height over one period, then it
// measures the winner again on the envelope, prefers a simple fraction of t, and raises the height
// until rows further up clear as well.
std::optional<RowOffset> find_row_offset(const BreakpointProfile& envelope, double t) {
  if (!(t > lattice_margin) || envelope.breakpoints.empty()) return std::nullopt;

  std::vector<double> offsets;
  offsets.reserve(envelope.breakpoints.size() + 2);
  // The column height repeats with period t, so reduced breakpoints together with 0 and t bound
  // all the stretches on which it is made of fixed lines.
  for (double b : envelope.breakpoints) offsets.push_back(lattice_mod(b, t));
  offsets.push_back(0.0);
  offsets.push_back(t);
  base::stable_merge_sort(offsets, [](double a, double b) { return base::total_less(a, b); });
  std::vector<double> kept;
  for (double o : offsets) {
    if (kept.empty() || !(std::abs(o - kept.back()) < lattice_eps)) kept.push_back(o);
  }

  std::optional<OffsetBest> overall;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const double lo = kept[i];
    const double hi = kept[i + 1];
    if (!(hi - lo >= lattice_eps)) continue;
    const std::vector<ColumnLine> lines = stretch_lines(envelope, (lo + hi) / 2.0, t);
    // Each line is nowhere lower than its lower end, so the largest of these ends bounds the
    // stretch's minimum from below and spares the search where it cannot win.
    double bound = neg_inf;
    for (const ColumnLine& l : lines) bound = std::max(bound, std::min(l.at(lo), l.at(hi)));
    if (overall && bound > overall->f + lattice_eps) continue;
    const OffsetBest best = stretch_minimum(lines, lo, hi);
    // A gain of more than 1e-9 wins. Equal heights go to the offset nearer to 0 or t, which shifts
    // the row less: with t = 10, 9 beats 4 because 1 < 4.
    if (!overall || best.f < overall->f - lattice_eps) {
      overall = best;
    } else if (std::abs(best.f - overall->f) <= lattice_eps &&
               std::min(best.x, t - best.x) < std::min(overall->x, t - overall->x)) {
      overall = best;
    }
  }
  if (!overall) return std::nullopt;

  double s = 0.0;
  double h = 0.0;
  bool first = true;
  // On a breakpoint the lookup takes the higher side of a step, so the height there can exceed the
  // one found for the open stretch. The probes 1e-6 to either side step off it; a tie keeps the
  // earlier probe.
  for (const double probe : {overall->x, overall->x + 1e-6, overall->x - 1e-6}) {
    const double x = lattice_mod(probe, t);
    const double f = column_height(envelope, x, t);
    if (first || base::total_less(f, h)) {
      s = x;
      h = f;
      first = false;
    }
  }
  // Also catches an offset whose columns meet no envelope piece, where the height is minus
  // infinity.
  if (!std::isfinite(h) || !(h > 0.0)) return std::nullopt;

  // The first simple fraction of the pitch within 0.1 % of the best height replaces it: for h =
  // 50, half a pitch is taken at 50.04 but not at 50.06. h must follow, as the fraction may need
  // slightly more.
  for (const double f : {0.0, 1.0 / 2.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 / 4.0, 3.0 / 4.0}) {
    const double ft = f * t;
    const double fh = column_height(envelope, ft, t);
    if (fh <= 1.001 * h) {
      s = ft;
      h = fh;
      break;
    }
  }

  double top = neg_inf;
  for (const auto& piece : envelope.segments) {
    if (piece) top = std::max({top, piece->start, piece->end});
  }
  // Row m sits at shift m * s and height m * h, so it needs h to be at least the column height
  // there divided by m. With h = 10, top = 27 and a column of 24 for m = 2, h becomes 12, and the
  // loop ends because 3 * 12 is above top.
  for (int m = 2; top > m * h && m < 64; ++m) h = std::max(h, column_height(envelope, m * s, t) / m);

  // A shift by a whole pitch gives the same lattice, so s is brought into the half pitch around 0:
  // 7 with t = 10 becomes -3.
  return RowOffset{s > t / 2.0 ? s - t : s, h + lattice_margin};
}

namespace {

// The shared no-fit polygon of an ordered motif pair and the translation
// between the two copies.
struct PairConstraint {
  // Null stands for a pair without a constraint.
  std::shared_ptr<const NoFitPolygon> nfp;
  geometry::CosSin turn;  // of the polygon's frame
  // Offset of the second copy from the first.
  kernel::P m;
  // Set when the first copy is the one moved by the lattice translation, so that m - tr is tested
  // instead of m + tr.
  bool reversed = false;
};

// Whether q lies strictly inside the constraint's no-fit region (a point on
// a ring or inside a hole is free).
bool in_pair_region(const PairConstraint& c, kernel::P q) {
  if (!c.nfp) return false;
  // Turns the point back into the polygon's frame, which spares turning the polygon for each test.
  const kernel::P turned{q.x * c.turn.cos + q.y * c.turn.sin, -q.x * c.turn.sin + q.y * c.turn.cos};
  return nfp_collides(*c.nfp, turned);
}

// The row-frame envelope of the obstacle rings: per gap between the sorted
// ring x positions, the highest edge at the gap's midpoint.
BreakpointProfile obstacle_envelope(std::span<const Ring> rings) {
  std::vector<double> xs;
  for (const Ring& r : rings) {
    for (const kernel::P& p : r) xs.push_back(p.x);
  }
  base::stable_merge_sort(xs, [](double a, double b) { return base::total_less(a, b); });
  BreakpointProfile env;
  for (double x : xs) {
    // Drops near duplicates, so gaps keep a width that can be divided by.
    if (env.breakpoints.empty() || !(std::abs(x - env.breakpoints.back()) < lattice_eps)) env.breakpoints.push_back(x);
  }
  const std::size_t gaps = env.breakpoints.empty() ? 0 : env.breakpoints.size() - 1;
  env.segments.assign(gaps, std::nullopt);
  std::vector<double> mid_height(gaps, neg_inf);
  const auto& b = env.breakpoints;
  // Index of the first breakpoint at or after x, capped at the number of gaps. With breakpoints 0,
  // 4, 9, an edge from 4 to 9 gets g0 = 1 and g1 = 2 and so covers gap 1; the eps taken off by the
  // callers allows for merged breakpoints.
  auto count_below = [&](double x) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), x) - b.begin()), gaps);
  };
  for (const Ring& r : rings) {
    for (std::size_t k = 0; k < r.size(); ++k) {
      kernel::P l = r[k];
      kernel::P h = r[(k + 1) % r.size()];
      if (h.x < l.x) std::swap(l, h);
      // Vertical edges span no gap and would divide by zero in line.
      if (!(l.x < h.x)) continue;
      auto line = [&](double x) { return l.y + (x - l.x) * (h.y - l.y) / (h.x - l.x); };
      const std::size_t g0 = count_below(l.x - lattice_eps);
      const std::size_t g1 = count_below(h.x - lattice_eps);
      for (std::size_t g = g0; g < g1; ++g) {
        const double at_mid = line((b[g] + b[g + 1]) / 2.0);
        // Edges that cross inside a gap are ranked by their midpoint alone, so the piece can run
        // below another edge near one end.
        if (at_mid > mid_height[g]) {
          mid_height[g] = at_mid;
          env.segments[g] = ProfileSegment{line(b[g]), line(b[g + 1])};
        }
      }
    }
  }
  return env;
}

}  // namespace

// Returns nothing for an empty motif, an unknown part or orientation, copies that already overlap,
// or when no trial passes the final test. The motif is taken by value and moved into the result.
std::optional<Lattice> lattice_layout(const NestProblem& problem, std::uint64_t part, std::vector<MotifCopy> motif,
                                      bool rows_along_x, bool wider_pitches) {
  if (motif.empty() || part >= problem.parts.size()) return std::nullopt;
  const NestPart& shape = problem.parts[part];
  for (const MotifCopy& c : motif) {
    if (c.orientation >= shape.orientations.size()) return std::nullopt;
  }

  // 1-2. Constraints, the motif's own check, and the obstacle rings.
  std::vector<PairConstraint> constraints;
  std::vector<Ring> rings;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    // Starts at j = i because a copy must also clear its own repetitions.
    for (std::size_t j = i; j < motif.size(); ++j) {
      const NfpLookup look = nfp_table_lookup(problem, part, motif[i].orientation, part, motif[j].orientation);
      const geometry::CosSin cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
      const kernel::P m = motif[j].offset - motif[i].offset;
      PairConstraint c{look.nfp, cs, m, false};
      // A copy is not tested against itself in place, where the offset is zero.
      if (j > i && in_pair_region(c, m)) return std::nullopt;
      constraints.push_back(c);
      // Distinct copies need both directions, since either may be the one in the repeated cell. A
      // copy paired with itself needs one, as its no-fit region is symmetric about the origin.
      if (j > i) constraints.push_back({look.nfp, cs, m, true});
      if (!look.nfp) continue;
      for (const kernel::Polygon& poly : transform_polygons(look.nfp->polygons, cs.cos, cs.sin, 0.0, 0.0)) {
        auto add = [&](const Ring& closed) {
          if (closed.size() < 2) return;
          const std::size_t n = closed.size() - (closed.front() == closed.back() ? 1 : 0);
          Ring fwd;
          Ring back;
          for (std::size_t k = 0; k < n; ++k) {
            // Restates the ring as lattice translations: m + tr on the ring means tr = point - m,
            // and m - tr on it means tr = m - point. For m = (3, 0) the point (10, 4) gives (7, 4)
            // and (-7, -4).
            fwd.push_back(closed[k] - m);
            if (j > i) back.push_back(m - closed[k]);
          }
          rings.push_back(std::move(fwd));
          if (j > i) rings.push_back(std::move(back));
        };
        add(poly.outer);
        for (const Ring& h : poly.holes) add(h);
      }
    }
  }
  // Enters the row frame. The swap reverses the rings' direction, which the steps below do not
  // depend on.
  if (!rows_along_x) {
    for (Ring& r : rings) {
      for (kernel::P& p : r) std::swap(p.x, p.y);
    }
  }

  // 3-4. Extents and the pitch from the crossings of the row axis.
  kernel::P extent{0.0, 0.0};
  double crossing = neg_inf;
  bool crossed = false;
  for (const Ring& r : rings) {
    for (std::size_t k = 0; k < r.size(); ++k) {
      const kernel::P p = r[k];
      const kernel::P q = r[(k + 1) % r.size()];
      // The largest reach of a ring on each axis; it limits how many rows and columns the final
      // test visits.
      extent = {std::max(extent.x, std::abs(p.x)), std::max(extent.y, std::abs(p.y))};
      // Counting y = 0 with the lower side makes a vertex on the axis belong to one side, and
      // leaves out edges lying along it, so q.y - p.y is not zero below.
      if ((p.y <= 0.0) != (q.y <= 0.0)) {
        // Interpolates x at y = 0: from (8, -2) to (12, 2) it is 8 + 4 * 2 / 4 = 10. The rightmost
        // crossing sets the pitch, because a shift along the row beyond it is outside the rings.
        crossing = std::max(crossing, p.x - (q.x - p.x) * p.y / (q.y - p.y));
        crossed = true;
      }
    }
  }
  if (!crossed) return std::nullopt;
  const double t = crossing + lattice_margin;
  if (!(t > lattice_margin)) return std::nullopt;

  // 5-8. Envelope, base trial, wider trials, ordered by cell area.
  const BreakpointProfile env = obstacle_envelope(rings);
  const auto base_offset = find_row_offset(env, t);
  if (!base_offset) return std::nullopt;
  std::vector<LatticeTrial> trials{{t, base_offset->s, base_offset->h}};
  if (wider_pitches) {
    double high = neg_inf;
    double low = std::numeric_limits<double>::infinity();
    for (const auto& piece : env.segments) {
      if (!piece) continue;
      high = std::max({high, std::max(piece->start, piece->end)});
      low = std::min({low, std::min(piece->start, piece->end)});
    }
    // A nearly flat envelope has no dip for the next row to sink into, so widening the pitch would
    // only cost area.
    if (std::isfinite(high) && high - 0.001 > low) {
      for (const double factor : {1.08, 1.18, 1.32, 1.48}) {
        const double tw = factor * t;
        const auto off = find_row_offset(env, tw);
        // A wider pitch has to save more than 2 % of cell area: with t = 100 and h = 50, a pitch
        // of 108 needs h below 4900 / 108, about 45.4.
        if (off && tw * off->h < 0.98 * (t * base_offset->h)) trials.push_back({tw, off->s, off->h});
      }
    }
  }
  // The order decides the result, since the loop below returns the first trial that clears.
  base::stable_merge_sort(trials, scaled_lattice_order);

  // 9. Verification over the rows and columns the obstacles reach.
  for (const LatticeTrial& trial : trials) {
    const double tt = trial.pitch;
    const double s = trial.offset;
    const double h = trial.height;
    // Leaves the row frame: for rows along y the components are swapped back, so tr below is in
    // the same axes as the constraints.
    const kernel::P a = rows_along_x ? kernel::P{tt, 0.0} : kernel::P{0.0, tt};
    const kernel::P b = rows_along_x ? kernel::P{s, h} : kernel::P{h, s};
    const auto rows = base::saturating_cast<std::int64_t>(std::ceil(extent.y / h)) + 1;
    bool clear = true;
    for (std::int64_t w = 0; clear && w <= rows; ++w) {
      const double shift = static_cast<double>(w) * s;
      // Columns whose shift lies within the rings' reach in x, with one more on each side against
      // rounding.
      const auto x0 = base::saturating_cast<std::int64_t>(std::floor((-extent.x - shift) / tt)) - 1;
      const auto x1 = base::saturating_cast<std::int64_t>(std::ceil((extent.x - shift) / tt)) + 1;
      for (std::int64_t x = x0; clear && x <= x1; ++x) {
        // Half of the translations are enough: the opposite one is covered by the reversed
        // constraint, or by symmetry for a copy paired with itself. In row 0 this leaves x > 0.
        if (w == 0 && x <= 0) continue;
        const kernel::P tr = static_cast<double>(x) * a + static_cast<double>(w) * b;
        for (const PairConstraint& c : constraints) {
          if (in_pair_region(c, c.reversed ? c.m - tr : c.m + tr)) {
            clear = false;
            break;
          }
        }
      }
    }
    if (!clear) continue;

    // 10. The lattice.
    Lattice out;
    out.a = a;
    out.b = b;
    out.box_min = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    out.box_max = {neg_inf, neg_inf};
    for (const MotifCopy& c : motif) {
      const PartOrientation& o = shape.orientations[c.orientation];
      out.box_min = {std::min(out.box_min.x, o.min_x + c.offset.x), std::min(out.box_min.y, o.min_y + c.offset.y)};
      out.box_max = {std::max(out.box_max.x, o.max_x + c.offset.x), std::max(out.box_max.y, o.max_y + c.offset.y)};
    }
    // The cell spanned by a and b shared among its copies: a = (100, 0), b = (30, 50) and two
    // copies give 5000 / 2 = 2500.
    out.area_per_copy = std::abs(a.x * b.y - a.y * b.x) / static_cast<double>(motif.size());
    std::uint64_t anchor = 0;
    auto key_less = [](std::pair<double, double> p, std::pair<double, double> q) {
      if (const auto c = base::total_cmp(p.first, q.first); c != 0) return c < 0;
      return base::total_less(p.second, q.second);
    };
    for (std::uint64_t k = 1; k < motif.size(); ++k) {
      // The copy nearest the gather corner becomes the anchor; equal keys keep the lower index.
      if (key_less(motif_corner_key(problem, part, motif, k), motif_corner_key(problem, part, motif, anchor))) {
        anchor = k;
      }
    }
    out.anchor = anchor;
    // Moved last, because the area and the anchor search above still read the motif.
    out.motif = std::move(motif);
    return out;
  }
  return std::nullopt;
}

}  // namespace torvane::nest
