// Curve flattening: turns splines, ellipses and Bézier segments into a short
// list of line and arc pieces (vertex triples x, y, bulge) that stays within a
// distance tolerance of the curve, trying one arc of at most 90 degrees
// before a piece is halved. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// A curve known only by its points: maps a parameter t to the point at t.
// It refers to a callable without owning it, so the callable must outlive
// every use; pass it straight into a flattening call.
class CurveEvaluator {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, CurveEvaluator> &&
             std::is_invocable_r_v<kernel::P, const F&, double>)
  CurveEvaluator(const F& f)  // NOLINT: implicit on purpose, from any callable
      : object_(&f), call_([](const void* o, double t) -> kernel::P {
          return (*static_cast<const F*>(o))(t);
        }) {}

  kernel::P operator()(double t) const { return call_(object_, t); }

 private:
  const void* object_;
  kernel::P (*call_)(const void*, double);
};

// Deepest halving of one span: a span yields at most 2^18 pieces.
inline constexpr unsigned max_flatten_depth = 18;

// The optional bound on the vertices one flattening may make. Past it the
// flattening stops early and its result holds more than the limit, so a
// caller with a budget tells an overrun by the size alone.
inline constexpr std::size_t no_vertex_limit = std::numeric_limits<std::size_t>::max();

// Appends the pieces of the curve from t0 to t1 to `out`, each as its start
// vertex with the bulge of the piece (0 for a line). The span's end point is
// never appended. Past max_flatten_depth a piece is taken straight.
void flatten_span(CurveEvaluator curve, double t0, double t1, double tolerance,
                  unsigned depth, std::vector<kernel::PlineVertex>& out);

// The curve from t0 to t1 cut into max(pieces, 1) equal spans, each
// flattened in order, then the point at t1 with bulge 0.
std::vector<kernel::PlineVertex> flatten_curve(CurveEvaluator curve, double t0, double t1,
                                               std::size_t pieces, double tolerance,
                                               std::size_t vertex_limit = no_vertex_limit);

// The ellipse centre + cos(t)·major_axis + sin(t)·minor_axis from t = start
// to start + sweep (radians; a negative sweep runs backwards), one initial
// span per started quarter turn.
std::vector<kernel::PlineVertex> flatten_ellipse(kernel::P centre, kernel::P major_axis,
                                                 kernel::P minor_axis, double start, double sweep,
                                                 double tolerance,
                                                 std::size_t vertex_limit = no_vertex_limit);

// Why a spline is refused.
enum class SplineError {
  ZeroDegree,       // degree 0
  DegreeTooHigh,    // degree not below the number of control points
  KnotCount,        // knots not equal to control points + degree + 1
  BadKnots,         // a knot not finite, knots decreasing, or an empty domain
  BadWeights,       // weights not one per control point, or one not finite and positive
  BadControlPoint,  // a control-point coordinate not finite
  BadFitPoints,     // fewer than two distinct fit points, or one not finite
};

// The vertex triples of a rational B-spline over its whole domain
// knots[degree]..knots[n], one flattened span per distinct knot interval.
// Empty weights mean a weight of 1 for every control point.
expected<std::vector<kernel::PlineVertex>, SplineError> flatten_spline(
    unsigned degree, std::span<const double> knots, std::span<const kernel::P> control_points,
    std::span<const double> weights, double tolerance,
    std::size_t vertex_limit = no_vertex_limit);

// A non-rational B-spline as flatten_spline takes it.
struct SplineDefinition {
  unsigned degree = 3;
  std::vector<double> knots;
  std::vector<kernel::P> control_points;
};

// The B-spline of the given degree that passes through the fit points in
// order, with chord-length parameters on [0, 1] and the given directions at
// its ends. Repeated fit points count once. A cubic has its inner knots at
// the fit points' parameters, as drawing programs make them; another degree
// averages the parameters into its knots; degree 1 joins the points by
// lines. An end direction that is not given (or has no length) is estimated
// from the three fit points at that end; either is scaled to the length of
// the fit points' chain. A closed curve runs on from the last fit point
// back to the first and meets itself with one direction at that point.
expected<SplineDefinition, SplineError> interpolate_fit_points(
    unsigned degree, std::span<const kernel::P> fit_points, std::optional<kernel::P> start_tangent,
    std::optional<kernel::P> end_tangent, bool closed);

// The point of the rational B-spline at t (de Boor in homogeneous
// coordinates). Empty weights mean 1 each. Counts that flatten_spline would
// refuse (degree 0 or not below the control points, wrong knot or weight
// count) give a point whose coordinates are not numbers.
kernel::P spline_point(unsigned degree, std::span<const double> knots,
                       std::span<const kernel::P> control_points, std::span<const double> weights,
                       double t);

}  // namespace torvane::geometry
