/*
 * Turns ellipses, splines and other parametric curves into polylines of straight and arc segments
 * within a tolerance, and builds splines through given points. A span is sampled and tried as a
 * line, then as an arc, and halved when neither fits. An accepted piece adds only its start
 * vertex, so consecutive spans join without repeated points and the whole-curve functions add the
 * final end point. Interpolation solves a banded linear system for the control points and returns
 * degree, knots and control points in the layout that flattening and point evaluation take.
 */
#include "geometry/curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include "base/numbers.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::PlineVertex;

constexpr double two_pi = 2.0 * std::numbers::pi;
// The largest sweep accepted for one arc, which keeps the size of a bulge at or below tan(22.5°),
// about 0.414.
constexpr double quarter_turn = 1.5707963267948966;
constexpr double epsilon_2_52 = 2.220446049250313e-16;
// Interior samples at the sixteenths of a span; both ends are left out and the eighth sample is
// the midpoint.
constexpr int sample_count = 15;

// A piece is tested at its samples only and may stray a little further
// between them (about 3 % at worst in trials): the samples must keep 5 %
// inside the tolerance so that the whole piece keeps within it.
constexpr double sample_margin = 0.95;

// A distance that is not a number never passes.
bool within(double distance, double tolerance) { return distance <= tolerance * sample_margin; }

double distance(P a, P b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// x reduced into [0, 2π): a floating remainder, plus 2π when negative.
double reduce_turn(double x) {
  // fmod keeps the sign of x, so -π/2 stays -π/2 here and becomes 3π/2 below.
  double r = std::fmod(x, two_pi);
  if (r < 0.0) r += two_pi;
  return r;
}

using Samples = std::array<P, sample_count>;

// Measures to the segment and not to the endless line through it, so a curve that runs past an end
// point and comes back is refused.
bool fits_line(P p0, P p1, const Samples& samples, double tolerance) {
  const P d = p1 - p0;
  const double len_sq = d.x * d.x + d.y * d.y;
  // The ends coincide, as on a full turn: there is no direction to project on, and the piece
  // passes only if the whole curve stays near p0.
  if (len_sq <= 0.0) {
    return std::all_of(samples.begin(), samples.end(),
                       [&](P s) { return within(distance(s, p0), tolerance); });
  }
  return std::all_of(samples.begin(), samples.end(), [&](P s) {
    const double u = ((s.x - p0.x) * d.x + (s.y - p0.y) * d.y) / len_sq;
    const double uc = std::clamp(u, 0.0, 1.0);
    return within(distance(s, p0 + uc * d), tolerance);
  });
}

// The bulge of the one arc of at most a quarter turn through p0, pm and p1
// that holds every sample; none when there is no such arc.
std::optional<double> fitting_arc_bulge(P p0, P pm, P p1, const Samples& samples, double tolerance) {
  // Working relative to p0 puts one of the three points at the origin, which shortens the formulas
  // for the circle's centre.
  const P b = p1 - p0;
  const P m = pm - p0;
  const double c = m.x * b.y - m.y * b.x;
  const double b_sq = b.x * b.x + b.y * b.y;
  const double m_sq = m.x * m.x + m.y * m.y;
  // c is |m| |b| times the sine of the angle between them, so the bound scales with the lengths
  // and not with the size of the drawing. Coinciding ends give 0 >= 0 and also leave here, before
  // the division by c.
  if (std::sqrt(b_sq) * std::sqrt(m_sq) * epsilon_2_52 >= std::abs(c)) return {};  // collinear

  // Centre of the circle through the three points. For p0 (0, 0), pm (1, -1), p1 (2, 0): c = 2, dd
  // = 0.25, h = 1, v = 0, so the centre is (1, 0) and r = 1. That half turn is then refused for
  // its sweep.
  const double dd = 1.0 / (2.0 * c);
  const double v = dd * (m.x * b_sq - b.x * m_sq);
  const double h = dd * (b.y * m_sq - m.y * b_sq);
  const P centre{p0.x + h, p0.y + v};
  const double r = std::sqrt(h * h + v * v);

  // The middle point right of the chord p0 -> p1 means a counter-clockwise arc.
  const bool ccw = c > 0.0;
  const double a0 = std::atan2(p0.y - centre.y, p0.x - centre.x);
  const double a1 = std::atan2(p1.y - centre.y, p1.x - centre.x);
  const double ccw_sweep = reduce_turn(a1 - a0);
  // The clockwise way round is the rest of the turn: a counter-clockwise 270° is a clockwise 90°.
  // The second reduction brings a full 2π back to 0, which the next test refuses.
  const double sweep = ccw ? ccw_sweep : reduce_turn(two_pi - ccw_sweep);
  // Written as a negation so that a sweep that is not a number is refused too.
  if (!(sweep > 0.0 && sweep <= quarter_turn)) return {};

  for (const P s : samples) {
    // The radius alone is not enough: a sample may lie on the circle but outside the arc. Its
    // angle is therefore measured from p0 in the arc's own direction and must not pass the sweep.
    const double as = std::atan2(s.y - centre.y, s.x - centre.x);
    const double along = reduce_turn(ccw ? as - a0 : a0 - as);
    if (!(along <= sweep)) return {};
    if (!within(std::abs(distance(s, centre) - r), tolerance)) return {};
  }
  // A bulge is the tangent of a quarter of the sweep, negative for a clockwise arc.
  const double bulge = std::tan(sweep / 4.0);
  return ccw ? bulge : -bulge;
}

// A point multiplied by its weight, with the weight beside it; dividing x and y by w gives the
// point back. This lets one recursion serve splines with and without weights.
struct Homogeneous {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
};

// De Boor's recursion over a validated spline; `d` is scratch space of
// degree + 1 entries.
P spline_point_into(unsigned degree, std::span<const double> knots, std::span<const P> cps,
                    std::span<const double> weights, double t, std::span<Homogeneous> d) {
  const std::size_t p = degree;
  const std::size_t n = cps.size();
  // Looks for the span holding t. The climb stops at n - 1, so the end of the domain falls in the
  // last span; the second loop steps back over empty spans made by repeated knots. A t outside the
  // domain continues the first or last piece.
  std::size_t k = p;
  while (k < n - 1 && t >= knots[k + 1]) ++k;
  while (k > p && knots[k] >= knots[k + 1]) --k;

  for (std::size_t j = 0; j <= p; ++j) {
    const std::size_t i = k - p + j;
    const double w = weights.empty() ? 1.0 : weights[i];
    d[j] = {w * cps[i].x, w * cps[i].y, w};
  }
  for (std::size_t r = 1; r <= p; ++r) {
    // j runs downwards because d[j] needs d[j - 1] from the previous round; upwards it would read
    // a value already replaced.
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const double q = knots[i + p + 1 - r] - knots[i];
      // Repeated knots can make the interval empty; alpha 0 then avoids dividing by zero.
      const double alpha = q > 0.0 ? (t - knots[i]) / q : 0.0;
      d[j] = {(1.0 - alpha) * d[j - 1].x + alpha * d[j].x,
              (1.0 - alpha) * d[j - 1].y + alpha * d[j].y,
              (1.0 - alpha) * d[j - 1].w + alpha * d[j].w};
    }
  }
  return {d[p].x / d[p].w, d[p].y / d[p].w};
}

// A plain function with one signature, since the overloaded std::isfinite cannot be passed by name
// to an algorithm.
bool finite(double x) { return std::isfinite(x); }

// flatten_span that gives up once `out` holds `limit` vertices.
void flatten_span_within(CurveEvaluator curve, double t0, double t1, double tolerance,
                         unsigned depth, std::size_t limit, std::vector<PlineVertex>& out);

}  // namespace

// Appends the pieces without the point at t1; whoever joins spans must add the last end point, as
// flatten_curve does.
void flatten_span(CurveEvaluator curve, double t0, double t1, double tolerance, unsigned depth,
                  std::vector<PlineVertex>& out) {
  flatten_span_within(curve, t0, t1, tolerance, depth, no_vertex_limit, out);
}

namespace {

void flatten_span_within(CurveEvaluator curve, double t0, double t1, double tolerance,
                         unsigned depth, std::size_t limit, std::vector<PlineVertex>& out) {
  // Tested on entry, and a call adds at most one vertex itself, so the recursion never takes out
  // beyond the limit.
  if (out.size() >= limit) return;
  const double tm = (t0 + t1) * 0.5;
  const P p0 = curve(t0);
  const P pm = curve(tm);
  const P p1 = curve(t1);
  Samples samples;
  for (int i = 1; i <= sample_count; ++i) samples[i - 1] = curve(t0 + (t1 - t0) * i / 16.0);

  // The line comes before the arc, so a curve flat enough for the tolerance gets a plain segment.
  if (fits_line(p0, p1, samples, tolerance)) {
    out.push_back({p0.x, p0.y, 0.0});
    return;
  }
  if (const auto bulge = fitting_arc_bulge(p0, pm, p1, samples, tolerance)) {
    out.push_back({p0.x, p0.y, *bulge});
    return;
  }
  if (depth < max_flatten_depth) {
    // The first half must be finished before the second, as the order of the vertices is the order
    // along the curve.
    flatten_span_within(curve, t0, tm, tolerance, depth + 1, limit, out);
    flatten_span_within(curve, tm, t1, tolerance, depth + 1, limit, out);
    return;
  }
  // At the depth cap the chord is taken even though it did not fit. This ends the recursion for
  // curves that can never pass, such as one yielding values that are not numbers.
  out.push_back({p0.x, p0.y, 0.0});
}

}  // namespace

std::vector<PlineVertex> flatten_curve(CurveEvaluator curve, double t0, double t1,
                                       std::size_t pieces, double tolerance,
                                       std::size_t vertex_limit) {
  const std::size_t n = std::max<std::size_t>(pieces, 1);
  const double s = (t1 - t0) / static_cast<double>(n);
  std::vector<PlineVertex> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = t0 + static_cast<double>(i) * s;
    // The last piece ends at t1 itself and not at a rounded sum, so it meets the end point added
    // below.
    const double b = i + 1 == n ? t1 : t0 + static_cast<double>(i + 1) * s;
    flatten_span_within(curve, a, b, tolerance, 0, vertex_limit, out);
    if (out.size() >= vertex_limit) break;
  }
  // Added even after the limit was reached, so the result can hold vertex_limit + 1 vertices; the
  // last segment then leaps over the part left out.
  const P end = curve(t1);
  out.push_back({end.x, end.y, 0.0});
  return out;
}

// The axes are vectors from the centre, and t is the ellipse's parameter, not the polar angle of
// the point. A negative sweep runs the other way.
std::vector<PlineVertex> flatten_ellipse(P centre, P major_axis, P minor_axis, double start,
                                         double sweep, double tolerance,
                                         std::size_t vertex_limit) {
  const auto ellipse = [&](double t) -> P {
    const double c = std::cos(t);
    const double s = std::sin(t);
    return {centre.x + c * major_axis.x + s * minor_axis.x,
            centre.y + c * major_axis.y + s * minor_axis.y};
  };
  // Starts with pieces of at most about a quarter turn: a sweep of 2π gives 4, a sweep of 3 gives
  // ceil(1.91) = 2. A sweep of 0 gives 0, which flatten_curve raises to one piece.
  const auto spans =
      base::saturating_cast<std::uint64_t>(std::ceil(std::abs(sweep) * 4.0 / two_pi));
  return flatten_curve(ellipse, start, start + sweep, static_cast<std::size_t>(spans), tolerance,
                       vertex_limit);
}

expected<std::vector<PlineVertex>, SplineError> flatten_spline(unsigned degree,
                                                               std::span<const double> knots,
                                                               std::span<const P> control_points,
                                                               std::span<const double> weights,
                                                               double tolerance,
                                                               std::size_t vertex_limit) {
  const std::size_t n = control_points.size();
  const std::size_t p = degree;
  if (degree == 0) return unexpected(SplineError::ZeroDegree);
  if (p >= n) return unexpected(SplineError::DegreeTooHigh);
  // A cubic with 4 control points, for example, needs 8 knots.
  if (knots.size() != n + p + 1) return unexpected(SplineError::KnotCount);
  if (!std::all_of(knots.begin(), knots.end(), finite)) return unexpected(SplineError::BadKnots);
  // Finds a knot greater than its successor; equal neighbours are allowed.
  if (std::adjacent_find(knots.begin(), knots.end(), std::greater<>()) != knots.end()) {
    return unexpected(SplineError::BadKnots);
  }
  if (!std::all_of(control_points.begin(), control_points.end(),
                   [](P c) { return finite(c.x) && finite(c.y); })) {
    return unexpected(SplineError::BadControlPoint);
  }
  if (!weights.empty() && weights.size() != n) return unexpected(SplineError::BadWeights);
  // Weights above zero keep the divisor of the final projection from vanishing inside the domain.
  // An empty list passes and means weight 1 throughout.
  if (!std::all_of(weights.begin(), weights.end(), [](double w) { return finite(w) && w > 0.0; })) {
    return unexpected(SplineError::BadWeights);
  }
  if (knots[p] >= knots[n]) return unexpected(SplineError::BadKnots);

  // One buffer reused by every evaluation below, which saves an allocation per sample.
  std::vector<Homogeneous> scratch(p + 1);
  const auto spline = [&](double t) {
    return spline_point_into(degree, knots, control_points, weights, t, scratch);
  };

  std::vector<PlineVertex> out;
  double last = knots[p];
  // Cuts at each distinct knot, since a corner can only lie there and so becomes a vertex. With
  // degree 2 and knots 0 0 0 1 1 2 2 2 the spans are 0 to 1 and 1 to 2; the repeated 1 is skipped.
  for (std::size_t i = p + 1; i <= n; ++i) {
    if (knots[i] > last) {
      flatten_span_within(spline, last, knots[i], tolerance, 0, vertex_limit, out);
      last = knots[i];
      if (out.size() >= vertex_limit) break;
    }
  }
  const P end = spline(knots[n]);
  out.push_back({end.x, end.y, 0.0});
  return out;
}

namespace {

double length(P d) { return std::sqrt(d.x * d.x + d.y * d.y); }

// The span s with knots[s] <= u < knots[s + 1] among degree .. ncp - 1; the
// last one for u at the end of the domain.
std::size_t find_span(std::size_t ncp, std::size_t p, std::span<const double> knots, double u) {
  if (u >= knots[ncp]) return ncp - 1;
  // The search keeps knots[lo] <= u < knots[hi], given u >= knots[p]. Among equal knots it ends on
  // the last, so the span found is not empty.
  std::size_t lo = p;
  std::size_t hi = ncp;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (u < knots[mid]) hi = mid; else lo = mid;
  }
  return lo;
}

// The p + 1 basis functions that do not vanish at u in span s, into `out`
// (Cox and de Boor's recursion).
void basis_functions(std::size_t s, double u, std::size_t p, std::span<const double> knots,
                     std::vector<double>& out) {
  std::vector<double> left(p + 1), right(p + 1);
  out.assign(p + 1, 0.0);
  out[0] = 1.0;
  // Raises the degree by one per round, in place; saved carries the share that belongs to the next
  // entry. For degree 1, knots 0 0 1 1, u = 0.25 and s = 1, out becomes 0.75, 0.25.
  for (std::size_t j = 1; j <= p; ++j) {
    left[j] = u - knots[s + 1 - j];
    right[j] = knots[s + j] - u;
    double saved = 0.0;
    for (std::size_t r = 0; r < j; ++r) {
      const double denominator = right[r + 1] + left[j - r];
      const double temp = denominator != 0.0 ? out[r] / denominator : 0.0;
      out[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    out[j] = saved;
  }
}

// A square system whose row r has entries only in the columns r - w .. r + w,
// solved by elimination without exchanging rows: the collocation matrices of
// interpolation are totally positive, where that is stable.
class BandSystem {
 public:
  // Stores 2w + 1 numbers per row instead of a full row. The right-hand sides are points, so x and
  // y are solved in one pass.
  BandSystem(std::size_t n, std::size_t w) : n_(n), w_(w), a_(n * (2 * w + 1), 0.0), rhs_(n) {}

  // False when the column lies outside the band.
  bool set(std::size_t r, std::size_t c, double v) {
    // Compared as sums because c - w_ would wrap around in unsigned arithmetic.
    if (c + w_ < r || c > r + w_) return false;
    at(r, c) = v;
    return true;
  }
  void set_rhs(std::size_t r, P v) { rhs_[r] = v; }

  // Overwrites the matrix and the right-hand sides, so a filled system can be solved only once.
  std::optional<std::vector<P>> solve() {
    for (std::size_t k = 0; k < n_; ++k) {
      const double pivot = at(k, k);
      // The negated test also stops on a pivot that is not a number.
      if (!(std::abs(pivot) > 1e-14)) return std::nullopt;
      // The band bounds both the rows that have an entry in column k and the reach of row k, so
      // one limit serves both loops and elimination never writes outside the band.
      const std::size_t last = std::min(n_ - 1, k + w_);
      for (std::size_t r = k + 1; r <= last; ++r) {
        const double f = at(r, k) / pivot;
        if (f == 0.0) continue;
        for (std::size_t c = k; c <= last; ++c) at(r, c) -= f * at(k, c);
        rhs_[r] = rhs_[r] - f * rhs_[k];
      }
    }
    std::vector<P> x(n_);
    // Back substitution from the last row, where the unknowns to the right are already known.
    for (std::size_t k = n_; k-- > 0;) {
      P sum = rhs_[k];
      for (std::size_t c = k + 1; c <= std::min(n_ - 1, k + w_); ++c) sum = sum - at(k, c) * x[c];
      x[k] = (1.0 / at(k, k)) * sum;
      if (!finite(x[k].x) || !finite(x[k].y)) return std::nullopt;
    }
    return x;
  }

 private:
  // The diagonal sits at offset w_. With w_ = 4, row 5, column 3 is at 5 * 9 + 2 = 47. The column
  // must lie in the band, or the index lands in another row.
  double& at(std::size_t r, std::size_t c) { return a_[r * (2 * w_ + 1) + (c + w_ - r)]; }
  std::size_t n_;
  std::size_t w_;
  std::vector<double> a_;
  std::vector<P> rhs_;
};

// The direction at the first of three points, from the parabola through them
// taken at even steps; the chord when there are only two.
P estimated_end_direction(P q0, P q1, const P* q2) {
  const P d1 = q1 - q0;
  if (q2 == nullptr) return d1;
  // Twice the parabola's slope at q0; only its direction is used. For (0, 0), (1, 1), (2, 0) it is
  // (3, 3) - (1, -1) = (2, 4). The chord steps in when the terms cancel.
  const P d = 3.0 * d1 - (*q2 - q1);
  return length(d) > 0.0 ? d : d1;
}

// Absent, zero and non-finite vectors all come back as nothing, so a useless tangent is treated
// like one not given.
std::optional<P> unit(std::optional<P> v) {
  if (!v || !finite(v->x) || !finite(v->y)) return std::nullopt;
  const double l = length(*v);
  if (!(l > 0.0) || !finite(l)) return std::nullopt;
  return (1.0 / l) * *v;
}

}  // namespace

expected<SplineDefinition, SplineError> interpolate_fit_points(unsigned degree,
                                                               std::span<const P> fit_points,
                                                               std::optional<P> start_tangent,
                                                               std::optional<P> end_tangent,
                                                               bool closed) {
  if (degree == 0) return unexpected(SplineError::ZeroDegree);
  std::vector<P> q;
  q.reserve(fit_points.size() + 1);
  for (const P f : fit_points) {
    if (!finite(f.x) || !finite(f.y)) return unexpected(SplineError::BadFitPoints);
    // Drops a point equal to the one before it: both would get the same parameter and so two equal
    // rows in the system.
    if (q.empty() || length(f - q.back()) > 0.0) q.push_back(f);
  }
  // From here on a closed curve has its first point again at the end, which is why it needs three
  // entries below.
  if (closed && q.size() >= 2 && length(q.back() - q.front()) > 0.0) q.push_back(q.front());
  if (q.size() < 2 || (closed && q.size() < 3)) return unexpected(SplineError::BadFitPoints);

  const std::size_t n = q.size() - 1;  // the last fit point's index
  std::vector<double> u(n + 1, 0.0);   // chord-length parameters
  // Points (0, 0), (3, 4), (3, 9) have chords of 5 and 5 and get the parameters 0, 0.5 and 1.
  for (std::size_t k = 1; k <= n; ++k) u[k] = u[k - 1] + length(q[k] - q[k - 1]);
  const double chain = u[n];
  if (!(chain > 0.0) || !finite(chain)) return unexpected(SplineError::BadFitPoints);
  for (double& v : u) v /= chain;
  u[n] = 1.0;

  SplineDefinition out;
  // Degree 1 is the chain of chords itself: the fit points become the control points, and the
  // tangents play no part.
  if (degree == 1) {
    out.degree = 1;
    out.knots.push_back(0.0);
    out.knots.insert(out.knots.end(), u.begin(), u.end());
    out.knots.push_back(1.0);
    out.control_points = std::move(q);
    return out;
  }

  // End directions: the file's, else estimated; a closed curve takes one
  // direction at the point where it meets itself.
  std::optional<P> d0 = unit(start_tangent);
  std::optional<P> d1 = unit(end_tangent);
  if (closed) {
    // The chord between the two neighbours of the meeting point. With only two distinct points
    // both neighbours are the same, so this is zero and a tangent must be given.
    const P seam = q[1] - q[n - 1];
    const std::optional<P> given = d0 ? d0 : d1;
    d0 = d1 = given ? given : unit(seam);
    if (!d0) return unexpected(SplineError::BadFitPoints);
  }
  if (!d0) d0 = unit(estimated_end_direction(q[0], q[1], n >= 2 ? &q[2] : nullptr));
  // The estimate looks back from the last point, so it is reversed to point along the curve.
  if (!d1) d1 = unit(-1.0 * estimated_end_direction(q[n], q[n - 1], n >= 2 ? &q[n - 2] : nullptr));
  if (!d0 || !d1) return unexpected(SplineError::BadFitPoints);

  // n + 3 control points carry degree n + 2 at most: degree 5 through two points becomes 3.
  const std::size_t p = std::min<std::size_t>(degree, n + 2);
  const std::size_t ncp = n + 3;  // the fit points and the two end directions
  out.degree = static_cast<unsigned>(p);
  out.knots.assign(p + 1, 0.0);
  // For a cubic the inner parameters themselves serve as inner knots, so the pieces join at the
  // fit points.
  if (p == 3) {
    out.knots.insert(out.knots.end(), u.begin() + 1, u.end() - 1);
  } else {
    // Other degrees average p neighbouring parameters per inner knot. With p = 2 and u = 0, 0.2,
    // 0.6, 1 the knots are 0.1, 0.4 and 0.8.
    for (std::size_t j = 0; j + p <= n + 1; ++j) {
      double sum = 0.0;
      for (std::size_t i = j; i < j + p; ++i) sum += u[std::min(i, n)];
      out.knots.push_back(sum / static_cast<double>(p));
    }
  }
  out.knots.insert(out.knots.end(), p + 1, 1.0);
  if (out.knots.size() != ncp + p + 1) return unexpected(SplineError::BadFitPoints);

  BandSystem system(ncp, p + 1);
  // Row order matters for the band: start point, start direction, inner fit points, end direction,
  // end point.
  bool in_band = system.set(0, 0, 1.0);
  system.set_rhs(0, q[0]);
  in_band = in_band && system.set(1, 0, -1.0) && system.set(1, 1, 1.0);
  // At a clamped start the derivative is p / knots[p + 1] times the first control leg. Its length
  // is set to the chord total, so with p = 3, knot 0.3 and chain 100 the leg is 10 long.
  system.set_rhs(1, (out.knots[p + 1] / static_cast<double>(p) * chain) * *d0);
  std::vector<double> basis;
  for (std::size_t k = 1; k < n && in_band; ++k) {
    const std::size_t s = find_span(ncp, p, out.knots, u[k]);
    basis_functions(s, u[k], p, out.knots, basis);
    // Only the p + 1 control points of span s act at u[k], so the row starts at column s - p.
    for (std::size_t j = 0; j <= p && in_band; ++j) in_band = system.set(k + 1, s - p + j, basis[j]);
    system.set_rhs(k + 1, q[k]);
  }
  in_band = in_band && system.set(n + 1, n + 1, -1.0) && system.set(n + 1, n + 2, 1.0) &&
            system.set(n + 2, n + 2, 1.0);
  // The same rule at the end, with the width of the last knot span; both legs point forwards along
  // the curve.
  system.set_rhs(n + 1, ((1.0 - out.knots[ncp - 1]) / static_cast<double>(p) * chain) * *d1);
  system.set_rhs(n + 2, q[n]);
  if (!in_band) return unexpected(SplineError::BadFitPoints);
  std::optional<std::vector<P>> cps = system.solve();
  if (!cps) return unexpected(SplineError::BadFitPoints);
  out.control_points = std::move(*cps);
  return out;
}

// Checks the counts only and answers a mismatch with a point that is not a number. The order of
// the knots and the sign of the weights are for the caller to ensure. Allocates scratch space on
// each call.
P spline_point(unsigned degree, std::span<const double> knots, std::span<const P> control_points,
               std::span<const double> weights, double t) {
  const std::size_t n = control_points.size();
  const std::size_t p = degree;
  if (p == 0 || p >= n || knots.size() != n + p + 1 || (!weights.empty() && weights.size() != n)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  std::vector<Homogeneous> scratch(p + 1);
  return spline_point_into(degree, knots, control_points, weights, t, scratch);
}

}  // namespace torvane::geometry
