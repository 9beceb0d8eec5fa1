#include "collision/narrow_pockets.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collision/shape_modification.hpp"
#include "kernel/predicates.hpp"

namespace torvane::collision {
namespace {

using kernel::P;
using kernel::Ring;

// A 10 x 10 square whose top edge (run right to left) holds the given
// vertices between (10, 10) and (0, 10).
Ring square_with_top(std::vector<P> top) {
  Ring r{{0, 0}, {10, 0}, {10, 10}};
  r.insert(r.end(), top.begin(), top.end());
  r.push_back({0, 10});
  return r;
}

// Vertex i at angle 2 pi i / n, radius `outer` for even i and `inner` for
// odd i, the list starting at vertex `first`.
Ring toothed_ring(int n, double outer, double inner, int first) {
  Ring r;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    const double a = 2.0 * std::numbers::pi * i / n, rad = i % 2 == 0 ? outer : inner;
    r.push_back({static_cast<double>(static_cast<float>(rad * std::cos(a))),
                 static_cast<double>(static_cast<float>(rad * std::sin(a)))});
  }
  return r;
}

// A comb 20 long: teeth 1.6 wide and 6 high, slots 0.4 wide.
Ring comb() {
  Ring top;
  for (int t = 0; t < 10; ++t) {
    const double x = 2.0 * t;
    top.push_back({x, 8});
    top.push_back({x + 1.6, 8});
    if (t < 9) {
      top.push_back({x + 1.6, 2});
      top.push_back({x + 2.0, 2});
    }
  }
  Ring r{{0, 0}, {top.back().x, 0}};
  for (auto it = top.rbegin(); it != top.rend(); ++it) r.push_back(*it);
  return r;
}

struct PocketCase {
  const char* name;
  Ring ring;
  double distance;
  std::set<std::size_t> removed;  // positions of the input that the filling drops
};

std::set<std::size_t> odd_positions(int n, int first) {
  std::set<std::size_t> out;
  for (int k = 0; k < n; ++k)
    if ((first + k) % 2 == 1) out.insert(static_cast<std::size_t>(k));
  return out;
}

std::set<std::size_t> comb_slot_bottoms() {
  // After (0, 0) and (18, 0) the top runs right to left: each slot's two
  // bottom vertices follow a tooth's two top vertices.
  std::set<std::size_t> out;
  for (std::size_t s = 0; s < 9; ++s) {
    out.insert(2 + 4 * s + 2);
    out.insert(2 + 4 * s + 3);
  }
  return out;
}

TEST(FillNarrowPockets, FillsWhatNoDiscOfTheDistanceFitsIn) {
  const std::vector<PocketCase> cases{
      {"slot 0.3 wide, 5 deep", square_with_top({{5.3, 10}, {5.3, 5}, {5, 5}, {5, 10}}), 0.5, {4, 5}},
      {"the same slot, a disc of 0.1 fits", square_with_top({{5.3, 10}, {5.3, 5}, {5, 5}, {5, 10}}), 0.1, {}},
      {"slot 1.2 wide", square_with_top({{5.6, 10}, {5.6, 5}, {4.4, 5}, {4.4, 10}}), 0.5, {}},
      {"V notch", square_with_top({{5.3, 10}, {5.15, 6}, {5, 10}}), 0.5, {4}},
      // The disc dips 0.1 through this mouth, deeper than the notch.
      {"notch shallower than the disc's dip", square_with_top({{5.6, 10}, {5.3, 9.98}, {5, 10}}), 0.5, {}},
      // A mouth 0.4 wide opens into a 3 x 3 chamber a disc fits in.
      {"bottle",
       square_with_top({{5.2, 10}, {5.2, 7}, {6.5, 7}, {6.5, 4}, {3.5, 4}, {3.5, 7}, {4.8, 7}, {4.8, 10}}), 0.5, {}},
      // Every gap between two tips 0.31 apart, the list starting at a tip
      // and, round the end, at a gap's bottom.
      {"toothed ring from a tip", toothed_ring(400, 10, 9.6, 0), 0.5, odd_positions(400, 0)},
      {"toothed ring from a gap", toothed_ring(400, 10, 9.6, 1), 0.5, odd_positions(400, 1)},
      {"toothed ring, tips farther apart than 2 d", toothed_ring(400, 10, 9.6, 0), 0.15, {}},
      {"comb", comb(), 0.5, comb_slot_bottoms()},
      {"convex", {{0, 0}, {4, 0}, {5, 2}, {4, 4}, {0, 4}}, 0.5, {}},
  };
  for (const PocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ring out = inner::fill_narrow_pockets(c.ring, c.distance);
    // The kept vertices in their order, one new vertex after each pocket's start.
    const std::size_t n = c.ring.size();
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (c.removed.count(k)) continue;
      ASSERT_LT(at, out.size());
      EXPECT_EQ(out[at], c.ring[k]) << k;
      ++at;
      if (c.removed.count((k + 1) % n)) {
        ASSERT_LT(at, out.size());
        EXPECT_EQ(std::find(c.ring.begin(), c.ring.end(), out[at]), c.ring.end()) << k;
        ++at;
      }
    }
    EXPECT_EQ(at, out.size());
    // Each new vertex turns the ring clockwise (a dent, not a bump).
    for (std::size_t k = 0; k < out.size(); ++k) {
      const P& p = out[k];
      if (std::find(c.ring.begin(), c.ring.end(), p) != c.ring.end()) continue;
      EXPECT_LT(kernel::orient2d_sign(out[(k + out.size() - 1) % out.size()], p, out[(k + 1) % out.size()]), 0);
    }
  }
}

TEST(FillNarrowPockets, DistanceOrRingOutOfReachLeavesTheRing) {
  const Ring slot = square_with_top({{5.3, 10}, {5.3, 5}, {5, 5}, {5, 10}});
  for (double d : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) EXPECT_EQ(inner::fill_narrow_pockets(slot, d), slot) << d;
  const Ring square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(inner::fill_narrow_pockets(square, 0.5), square);
}

kernel::Polygon as_polygon(const SimplePolygon& s) {
  kernel::Polygon p;
  for (const Point& q : s.points) p.outer.push_back({q.x, q.y});
  return p;
}

double perimeter(const SimplePolygon& s) {
  double sum = 0.0;
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    const Point a = s.points[k], b = s.points[(k + 1) % s.points.size()];
    sum += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  }
  return sum;
}

double area_of(const std::vector<kernel::Polygon>& ps) {
  double a = 0.0;
  for (const kernel::Polygon& p : ps) a += kernel::polygon_area(p);
  return a;
}

TEST(OffsetPolygon, FillingNarrowPocketsKeepsTheGrownShape) {
  // Round joins step by 0.1 rad, the last step of a join up to 1.5 times
  // that: two offsets by 0.5 may part by 0.5 (1 - cos 0.075) = 0.0014.
  const double chord_error = 0.0015;
  const std::vector<Ring> rings{square_with_top({{5.3, 10}, {5.3, 5}, {5, 5}, {5, 10}}),
                                square_with_top({{5.3, 10}, {5.15, 6}, {5, 10}}), toothed_ring(400, 10, 9.6, 1),
                                toothed_ring(1200, 30, 26, 0), comb()};
  for (const Ring& r : rings) {
    std::vector<Point> pts;
    for (const P& p : r) pts.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    const SimplePolygon poly = new_simple_polygon(pts).value();
    ASSERT_NE(inner::fill_narrow_pockets(r, 0.5), r);
    const SimplePolygon filled = offset_polygon(poly, ModificationMode::Grow, 0.5f).value();
    const SimplePolygon unfilled = inner::offset_polygon_unfilled(poly, ModificationMode::Grow, 0.5f).value();
    const std::vector<kernel::Polygon> a{as_polygon(filled)}, b{as_polygon(unfilled)};
    const double slack = chord_error * perimeter(unfilled);
    EXPECT_LE(area_of(kernel::overlay_difference(a, b)), slack) << r.size();
    EXPECT_LE(area_of(kernel::overlay_difference(b, a)), slack) << r.size();
    EXPECT_NEAR(filled.area, unfilled.area, slack) << r.size();
    for (const Point& p : pts) EXPECT_TRUE(polygon_contains_point(filled, p));
  }
}

// A toothed ring with its vertices jittered along the circle, so that its gap
// mouths take every width up to 2 d: where a mouth is nearly 2 d wide, the
// offsets of the new edges end close to the point where the discs of the
// mouth's ends cross, and there they must not fold the grown outline into
// crossing edges.
TEST(OffsetPolygon, FilledOffsetOfAJitteredRingIsValid) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/jittered_ring.txt");
  ASSERT_TRUE(in);
  std::vector<Point> pts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream xy(line);
    double x = 0, y = 0;
    xy >> x >> y;
    pts.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  const SimplePolygon poly = new_simple_polygon(pts).value();
  const auto unfilled = inner::offset_polygon_unfilled(poly, ModificationMode::Grow, 0.5f);
  ASSERT_TRUE(unfilled) << unfilled.error().message;
  const auto filled = offset_polygon(poly, ModificationMode::Grow, 0.5f);
  ASSERT_TRUE(filled) << filled.error().message;
  EXPECT_NE(filled->points, unfilled->points);
  const std::vector<kernel::Polygon> a{as_polygon(*filled)}, b{as_polygon(*unfilled)};
  const double slack = 0.0015 * perimeter(*unfilled);
  EXPECT_LE(area_of(kernel::overlay_difference(a, b)), slack);
  EXPECT_LE(area_of(kernel::overlay_difference(b, a)), slack);
}

}  // namespace
}  // namespace torvane::collision
