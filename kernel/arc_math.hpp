// Small inline arc formulas shared by the polyline, intersection and
// flattening code: arc geometry from a chord and its bulge.
#pragma once

#include <cmath>

#include "kernel/pline.hpp"

namespace torvane::kernel::arc_math {

inline double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
inline double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
inline double norm_sq(P a) { return a.x * a.x + a.y * a.y; }

// Whole geometry of one arc segment, computed once.
struct Arc {
  P a;          // start
  P b;          // end
  P center;
  double radius = 0.0;
  double bulge = 0.0;
  double sweep = 0.0;  // signed, radians
};

inline Arc make_arc(P a, P b, double bulge) {
  const P d = b - a;
  const double k = 1.0 / (4.0 * bulge);
  const double m = (1.0 + bulge) * (1.0 - bulge) * k;
  Arc arc;
  arc.a = a;
  arc.b = b;
  arc.center = {(a.x + b.x) / 2.0 - m * d.y, (a.y + b.y) / 2.0 + m * d.x};
  arc.radius = std::sqrt(d.x * d.x + d.y * d.y) * (bulge * bulge + 1.0) * std::abs(k);
  arc.bulge = bulge;
  arc.sweep = 4.0 * std::atan(bulge);
  return arc;
}

// True when point q of the arc's circle lies on the arc itself: q is on the
// same side of the chord as the arc's midpoint (or on the chord line).
inline bool circle_point_on_arc(const Arc& arc, P q) {
  return cross(arc.b - arc.a, q - arc.a) * arc.bulge <= 0.0;
}

// theta - sin(theta), kept accurate for small angles.
inline double theta_minus_sin(double t) {
  if (std::abs(t) < 1e-2) {
    const double t2 = t * t;
    return t * t2 * (1.0 / 6.0 - t2 * (1.0 / 120.0 - t2 * (1.0 / 5040.0 - t2 / 362880.0)));
  }
  return t - std::sin(t);
}

// Signed area between the chord and the arc (sign of the bulge).
inline double segment_bulge_area(P a, P b, double bulge) {
  const P d = b - a;
  const double c2 = d.x * d.x + d.y * d.y;
  const double r = std::sqrt(c2) * (1.0 + bulge * bulge) / (4.0 * std::abs(bulge));
  return 0.5 * r * r * theta_minus_sin(4.0 * std::atan(bulge));
}

}  // namespace torvane::kernel::arc_math
