// Outlines the collision benchmarks import: circles, gears with narrow root
// gaps and combs with round-topped teeth and narrow slots, from a vertex count.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "collision/primitives.hpp"

namespace torvane::bench {

using collision::Point;

inline Point polar(double r, double a) {
  return {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))};
}

inline std::vector<Point> circle_outline(int n, double r = 100.0) {
  std::vector<Point> pts;
  for (int k = 0; k < n; ++k) pts.push_back(polar(r, 2 * std::numbers::pi * k / n));
  return pts;
}

// n / 4 teeth with gaps of 0.3 mm at the root, like a fine gear or a spline shaft.
inline std::vector<Point> gear_outline(int n, double root = 100.0) {
  const int teeth = n / 4;
  const double tip = root * 1.06, step = 2 * std::numbers::pi / teeth, gap = 0.3 / root;
  std::vector<Point> pts;
  for (int t = 0; t < teeth; ++t) {
    double a = t * step;
    pts.push_back(polar(root, a));
    pts.push_back(polar(root, a + gap));
    pts.push_back(polar(tip, a + gap + 0.1 * step));
    pts.push_back(polar(tip, a + step - 0.1 * step));
  }
  return pts;
}

// 20 teeth 10 wide with round tops (the extra vertices on the arcs) and slots
// 0.5 wide and 20 deep between them; the lower left corner at the origin.
inline std::vector<Point> comb_outline(int n) {
  const int teeth = 20;
  const int arc = std::max(2, (n - 2) / teeth - 2);
  std::vector<Point> top;
  for (int t = 0; t < teeth; ++t) {
    double x0 = t * 10.5, x1 = x0 + 10.0;
    for (int k = 0; k < arc; ++k) {
      double a = std::numbers::pi * (1.0 - double(k) / (arc - 1));
      top.push_back({static_cast<float>((x0 + x1) / 2 + 5 * std::cos(a)), static_cast<float>(40 + 2 * std::sin(a))});
    }
    if (t + 1 < teeth) {
      top.push_back({static_cast<float>(x1), 20.0f});
      top.push_back({static_cast<float>(x1 + 0.5), 20.0f});
    }
  }
  std::vector<Point> pts{{0, 0}, {top.back().x, 0}};
  for (auto it = top.rbegin(); it != top.rend(); ++it) pts.push_back(*it);
  return pts;
}

}  // namespace torvane::bench
