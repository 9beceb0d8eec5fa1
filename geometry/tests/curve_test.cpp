#include "geometry/curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::PlineVertex;

constexpr double tol = 0.01;
const double quarter_bulge = std::tan(std::numbers::pi / 8.0);

struct Cubic {
  std::array<P, 4> p;
  P operator()(double t) const {
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
  }
};

// Every result ends with bulge 0 exactly at the curve's end point.
void expect_ends_at(const std::vector<PlineVertex>& v, P end) {
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.back(), (PlineVertex{end.x, end.y, 0.0}));
}

TEST(FlattenCurve, CollinearCubicIsOneLine) {
  const Cubic c{{P{0, 0}, P{1, 0}, P{2, 0}, P{3, 0}}};
  const auto v = flatten_curve(c, 0.0, 1.0, 1, tol);
  EXPECT_EQ(v, (std::vector<PlineVertex>{{0, 0, 0}, {3, 0, 0}}));
}

TEST(FlattenCurve, SpansAreCutEquallyAndTheLastEndsAtT1) {
  // A line is straight on every span, so each span gives exactly its start.
  std::vector<double> seen;
  const auto line = [&](double t) {
    seen.push_back(t);
    return P{t, 2.0 * t};
  };
  const auto v = flatten_curve(line, 1.0, 2.0, 4, tol);
  ASSERT_EQ(v.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].x, 1.0 + i * 0.25) << i;
  expect_ends_at(v, {2.0, 4.0});
  // Start, middle, end and 15 samples per span, then the final point.
  EXPECT_EQ(seen.size(), 4u * 18u + 1u);

  // No pieces at all still means one span.
  EXPECT_EQ(flatten_curve(line, 0.0, 1.0, 0, tol), (std::vector<PlineVertex>{{0, 0, 0}, {1, 2, 0}}));
}

TEST(FlattenCurve, CubicStaysWithinToleranceAndArcsAtMostAQuarterTurn) {
  const Cubic c{{P{0, 0}, P{0, 40}, P{60, 40}, P{60, 0}}};
  const auto v = flatten_curve(c, 0.0, 1.0, 1, tol);
  ASSERT_GE(v.size(), 3u);
  expect_ends_at(v, c(1.0));
  for (const PlineVertex& x : v) EXPECT_LE(std::abs(x.bulge), quarter_bulge + 1e-15);
  // Arc pieces, not a cloud of chords: far fewer than the 2^18 cap.
  EXPECT_LT(v.size(), 40u);
  // Every vertex lies on the curve: its nearest dense sample is close.
  for (const PlineVertex& x : v) {
    double best = 1e9;
    for (int i = 0; i <= 20000; ++i) {
      const P q = c(i / 20000.0);
      best = std::min(best, std::hypot(q.x - x.x, q.y - x.y));
    }
    EXPECT_LT(best, 0.005);
  }
}

// A closed curve over t in [0, 1] whose ends are exactly (0, 0) and whose
// farthest point, at t = 0.5, lies a / 4 from them.
struct Teardrop {
  double a;
  P operator()(double t) const {
    const double s = t * (1.0 - t);
    return {a * s, a * s * (2.0 * t - 1.0)};
  }
};

// The samples must keep 5 % inside the tolerance (0.0095 of 0.01), so that
// the curve between them stays within it.
TEST(FlattenSpan, SpanEndingAtItsStartIsStraightOnlyWithinTolerance) {
  struct Case {
    double a;
    std::size_t pieces;  // 1 when straight, more when halved
  };
  for (const Case c : {Case{0.0379, 1}, Case{0.0381, 0}, Case{0.0399, 0}}) {
    std::vector<PlineVertex> out;
    flatten_span(Teardrop{c.a}, 0.0, 1.0, tol, 0, out);
    if (c.pieces == 1) {
      EXPECT_EQ(out, (std::vector<PlineVertex>{{0, 0, 0}})) << c.a;
    } else {
      EXPECT_GT(out.size(), 1u) << c.a;
      EXPECT_EQ(out.front(), (PlineVertex{0, 0, 0})) << c.a;
    }
  }
}

TEST(FlattenSpan, UnfittableSpanStopsAtDepth18) {
  // Not a number everywhere but at the ends: no test passes, so the span is
  // halved down to depth 18 and every piece is taken straight.
  const auto wild = [](double t) {
    if (t == 0.0 || t == 1.0) return P{t, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return P{nan, nan};
  };
  std::vector<PlineVertex> out;
  flatten_span(wild, 0.0, 1.0, tol, 16, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], (PlineVertex{0, 0, 0}));
  for (const PlineVertex& v : out) EXPECT_EQ(v.bulge, 0.0);
}

TEST(FlattenSpline, RationalQuarterCircleIsOneArcInTheDirectionOfTravel) {
  const std::vector<double> knots{0, 0, 0, 1, 1, 1};
  const std::vector<double> weights{1, std::sqrt(2.0) / 2.0, 1};
  struct Case {
    std::vector<P> cps;
    double bulge;
  };
  const Case cases[] = {
      {{{1, 0}, {1, 1}, {0, 1}}, quarter_bulge},    // counter-clockwise
      {{{0, 1}, {1, 1}, {1, 0}}, -quarter_bulge},   // clockwise
  };
  for (const Case& c : cases) {
    const auto v = flatten_spline(2, knots, c.cps, weights, tol);
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->size(), 2u);
    EXPECT_DOUBLE_EQ((*v)[0].x, c.cps[0].x);
    EXPECT_DOUBLE_EQ((*v)[0].y, c.cps[0].y);
    EXPECT_NEAR((*v)[0].bulge, c.bulge, 1e-12);
    expect_ends_at(*v, c.cps[2]);
  }
}

TEST(FlattenSpline, RefusesBadSplinesInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<P> cps{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  const std::vector<double> bezier{0, 0, 0, 0, 1, 1, 1, 1};
  struct Case {
    const char* what;
    unsigned degree;
    std::vector<double> knots;
    std::vector<P> cps;
    std::vector<double> weights;
    SplineError error;
  };
  const Case cases[] = {
      {"degree 0", 0, {0, 0, 0, 0, 1}, cps, {}, SplineError::ZeroDegree},
      {"degree 4", 4, {0, 0, 0, 0, 0, 1, 1, 1, 1}, cps, {}, SplineError::DegreeTooHigh},
      {"7 knots", 3, {0, 0, 0, 0, 1, 1, 1}, cps, {}, SplineError::KnotCount},
      {"NaN knot", 3, {0, 0, 0, 0, nan, 1, 1, 1}, cps, {}, SplineError::BadKnots},
      {"decreasing", 3, {0, 0, 0, 0.5, 0.4, 1, 1, 1}, cps, {}, SplineError::BadKnots},
      {"infinite point", 3, bezier, {{0, 0}, {inf, 2}, {3, 2}, {4, 0}}, {1, 0, 1, 1},
       SplineError::BadControlPoint},
      {"3 weights", 3, bezier, cps, {1, 1, 1}, SplineError::BadWeights},
      {"zero weight", 3, bezier, cps, {1, 0, 1, 1}, SplineError::BadWeights},
      {"negative weight", 3, bezier, cps, {1, -1, 1, 1}, SplineError::BadWeights},
      {"NaN weight", 3, bezier, cps, {1, nan, 1, 1}, SplineError::BadWeights},
      {"infinite weight", 3, bezier, cps, {1, inf, 1, 1}, SplineError::BadWeights},
      {"eight zero knots", 3, {0, 0, 0, 0, 0, 0, 0, 0}, cps, {}, SplineError::BadKnots},
      {"empty domain", 3, {0, 1, 2, 5, 5, 6, 7, 8}, cps, {}, SplineError::BadKnots},
  };
  for (const Case& c : cases) {
    const auto v = flatten_spline(c.degree, c.knots, c.cps, c.weights, tol);
    ASSERT_FALSE(v.has_value()) << c.what;
    EXPECT_EQ(v.error(), c.error) << c.what;
  }
}

TEST(FlattenSpline, ClampedCubicWithoutWeightsIsTheBezierCurve) {
  const std::vector<P> cps{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
  const Cubic c{{cps[0], cps[1], cps[2], cps[3]}};
  for (int i = 0; i <= 10; ++i) {
    const P s = spline_point(3, knots, cps, {}, i / 10.0);
    EXPECT_NEAR(s.x, c(i / 10.0).x, 1e-12) << i;
    EXPECT_NEAR(s.y, c(i / 10.0).y, 1e-12) << i;
  }
  const auto v = flatten_spline(3, knots, cps, {}, tol);
  ASSERT_TRUE(v.has_value());
  const auto b = flatten_curve(c, 0.0, 1.0, 1, tol);
  ASSERT_EQ(v->size(), b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_NEAR((*v)[i].x, b[i].x, 1e-12) << i;
    EXPECT_NEAR((*v)[i].y, b[i].y, 1e-12) << i;
    EXPECT_NEAR((*v)[i].bulge, b[i].bulge, 1e-9) << i;
  }
  expect_ends_at(*v, cps[3]);
}

TEST(FlattenSpline, RepeatedInteriorKnotsGiveOneBreakpoint) {
  // A quadratic with a double knot at 1 passes through its middle control
  // point with a corner there; the triple end knots and the double knot must
  // give exactly the two spans [0, 1] and [1, 2].
  const std::vector<P> cps{{0, 0}, {5, 5}, {10, 0}, {15, 5}, {20, 0}};
  const std::vector<double> knots{0, 0, 0, 1, 1, 2, 2, 2};
  const auto v = flatten_spline(2, knots, cps, {}, tol);
  ASSERT_TRUE(v.has_value());
  for (std::size_t i = 0; i + 1 < v->size(); ++i) {
    EXPECT_FALSE((*v)[i].x == (*v)[i + 1].x && (*v)[i].y == (*v)[i + 1].y) << "zero piece at " << i;
  }
  const auto corner = std::find_if(v->begin(), v->end(), [](const PlineVertex& x) {
    return std::abs(x.x - 10.0) < 1e-12 && std::abs(x.y) < 1e-12;
  });
  EXPECT_NE(corner, v->end());
  expect_ends_at(*v, cps[4]);
  // Each half is a parabola arc: tens of pieces at most.
  EXPECT_LT(v->size(), 60u);
}

TEST(SplinePoint, CountsItCannotEvaluateGiveNaN) {
  const std::vector<P> cps{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  const P p = spline_point(3, std::vector<double>{0, 0, 0, 1, 1, 1}, cps, {}, 0.5);
  EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y));
}

TEST(FlattenEllipse, FullTurnStartsWithFourSpansAndNoWideArcs) {
  const P centre{5, -3};
  const P major{20, 0};
  const P minor{0, 10};  // ratio 0.5
  const auto v = flatten_ellipse(centre, major, minor, 0.0, 2.0 * std::numbers::pi, tol);
  // The four quarter points begin spans, so they are vertices.
  for (const P q : {P{25, -3}, P{5, 7}, P{-15, -3}, P{5, -13}}) {
    const bool found = std::any_of(v.begin(), v.end(), [&](const PlineVertex& x) {
      return std::abs(x.x - q.x) < 1e-9 && std::abs(x.y - q.y) < 1e-9;
    });
    EXPECT_TRUE(found) << q.x << "," << q.y;
  }
  for (const PlineVertex& x : v) {
    EXPECT_LE(x.bulge, quarter_bulge + 1e-15);
    EXPECT_GE(x.bulge, 0.0);  // runs counter-clockwise
  }
  EXPECT_GT(std::count_if(v.begin(), v.end(), [](const PlineVertex& x) { return x.bulge > 0; }), 3);
  const double end = 2.0 * std::numbers::pi;
  expect_ends_at(v, {centre.x + std::cos(end) * 20.0, centre.y + std::sin(end) * 10.0});
}

TEST(FlattenEllipse, SweepsRunBackwardsAndNonNumbersGiveOneSpan) {
  const P c{0, 0}, major{10, 0}, minor{0, 3};
  // A negative quarter turn: one span from t = 0 down to -π/2, clockwise.
  const auto back = flatten_ellipse(c, major, minor, 0.0, -std::numbers::pi / 2.0, tol);
  EXPECT_EQ(back.front().x, 10.0);
  EXPECT_LT(back.front().bulge, 0.0);
  EXPECT_NEAR(back.back().y, -3.0, 1e-12);
  // A zero sweep is one straight span to the start itself.
  EXPECT_EQ(flatten_ellipse(c, major, minor, 0.0, 0.0, tol),
            (std::vector<PlineVertex>{{10, 0, 0}, {10, 0, 0}}));
}

// The chord-length parameters of the points, repeats dropped.
std::vector<double> chord_parameters(const std::vector<P>& q) {
  std::vector<double> u{0.0};
  for (std::size_t k = 1; k < q.size(); ++k) u.push_back(u.back() + std::hypot(q[k].x - q[k - 1].x, q[k].y - q[k - 1].y));
  for (double& v : u) v /= u.back();
  return u;
}

TEST(InterpolateFitPoints, PassesThroughTheFitPointsWithTheGivenEndDirections) {
  // Uneven steps and one point given twice.
  const std::vector<P> fit{{0, 0}, {10, 5}, {23, -1}, {30, 8}, {30, 8}, {40, 0}, {45, 20}};
  const std::vector<P> distinct{{0, 0}, {10, 5}, {23, -1}, {30, 8}, {40, 0}, {45, 20}};
  struct Case {
    unsigned degree;
    bool closed;
    std::optional<P> start, end;
  };
  const Case cases[] = {
      {3, false, {}, {}},           {3, false, P{1, 0}, P{0, -2}}, {3, true, {}, {}},
      {3, true, P{0, 1}, {}},       {2, false, {}, {}},            {2, true, P{1, 1}, {}},
      {4, false, P{1, 0}, P{1, 0}}, {5, true, {}, {}},             {1, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "degree " << c.degree << (c.closed ? " closed" : " open")
                                      << (c.start ? " with a start direction" : ""));
    const auto s = interpolate_fit_points(c.degree, fit, c.start, c.end, c.closed);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->degree, c.degree);
    std::vector<P> through = distinct;
    if (c.closed) through.push_back(distinct.front());
    const std::vector<double> u = chord_parameters(through);
    for (std::size_t k = 0; k < through.size(); ++k) {
      const P at = spline_point(s->degree, s->knots, s->control_points, {}, u[k]);
      EXPECT_NEAR(at.x, through[k].x, 1e-9) << k;
      EXPECT_NEAR(at.y, through[k].y, 1e-9) << k;
    }
    if (c.degree == 1) continue;
    // The derivatives at the ends, from the first and last two control points.
    const std::vector<P>& cp = s->control_points;
    const double p = s->degree;
    const std::size_t n = cp.size();
    const P d0 = (p / s->knots[s->degree + 1]) * (cp[1] - cp[0]);
    const P d1 = (p / (1.0 - s->knots[n - 1])) * (cp[n - 1] - cp[n - 2]);
    const auto along = [](P d, P t) { return std::abs(d.x * t.y - d.y * t.x) < 1e-9 * std::hypot(d.x, d.y) && d.x * t.x + d.y * t.y > 0; };
    if (c.start) EXPECT_TRUE(along(d0, *c.start));
    if (c.end && !c.closed) EXPECT_TRUE(along(d1, *c.end));
    if (c.closed) {
      // Where the curve meets itself it goes on in one direction at one speed.
      EXPECT_NEAR(d0.x, d1.x, 1e-9 * std::hypot(d0.x, d0.y));
      EXPECT_NEAR(d0.y, d1.y, 1e-9 * std::hypot(d0.x, d0.y));
    }
  }
}

TEST(InterpolateFitPoints, RefusesTooFewOrUnreadablePoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    unsigned degree;
    std::vector<P> fit;
    bool closed;
    SplineError error;
  };
  const Case cases[] = {
      {"one point", 3, {{1, 1}}, false, SplineError::BadFitPoints},
      {"one point twice", 3, {{1, 1}, {1, 1}}, false, SplineError::BadFitPoints},
      {"a point not a number", 3, {{0, 0}, {nan, 1}, {2, 0}}, false, SplineError::BadFitPoints},
      {"a closed curve of two points", 3, {{0, 0}, {2, 0}}, true, SplineError::BadFitPoints},
      {"degree 0", 0, {{0, 0}, {2, 0}}, false, SplineError::ZeroDegree},
  };
  for (const Case& c : cases) {
    const auto s = interpolate_fit_points(c.degree, c.fit, {}, {}, c.closed);
    ASSERT_FALSE(s.has_value()) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }
  // Two points make the straight line between them.
  const auto line = interpolate_fit_points(3, std::vector<P>{{0, 0}, {9, 3}}, {}, {}, false);
  ASSERT_TRUE(line.has_value());
  for (const P c : line->control_points) EXPECT_NEAR(c.x * 3 - c.y * 9, 0.0, 1e-9);
}

}  // namespace
}  // namespace torvane::geometry
