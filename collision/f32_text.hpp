// Text forms of single-precision numbers as the engine's messages print them:
// the plain shortest form (1 for one), the debug form that always shows a
// fractional digit or an exponent (1.0, 1e16, 1e-5), and point lists.
#pragma once

#include <span>
#include <string>

namespace torvane::collision {

struct Point;

// Shortest digits that read back to x, never an exponent: 1, 0.5, -0, NaN, inf.
std::string f32_plain(float x);
// Shortest digits that read back to x, with ".0" on whole numbers, and the
// exponent form (1e16, 1.5e-7) when |x| >= 1e16 or 0 < |x| < 1e-4.
std::string f32_debug(float x);
// "Point(1.0, 2.5)".
std::string point_debug(const Point& p);
// "[Point(0.0, 0.0), Point(1.0, 0.0)]".
std::string point_list_debug(std::span<const Point> points);

}  // namespace torvane::collision
