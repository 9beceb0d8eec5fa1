#include "kernel/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "base/random.hpp"

namespace torvane::kernel {
namespace {

Ring square(double x0, double y0, double side, bool ccw) {
  Ring r{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
  if (!ccw) std::reverse(r.begin(), r.end());
  return r;
}

void expect_normalised(const std::vector<Polygon>& polys) {
  for (const Polygon& p : polys) {
    ASSERT_GE(p.outer.size(), 4u);
    EXPECT_EQ(p.outer.front(), p.outer.back());
    EXPECT_GT(ring_signed_area(p.outer), 0);
    for (const Ring& h : p.holes) {
      ASSERT_GE(h.size(), 4u);
      EXPECT_EQ(h.front(), h.back());
      EXPECT_LT(ring_signed_area(h), 0);
    }
  }
}

double total_area(const std::vector<Polygon>& polys) {
  double a = 0;
  for (const Polygon& p : polys) a += polygon_area(p);
  return a;
}

TEST(Overlay, SquareWithHoleWhateverTheDirections) {
  for (bool outer_ccw : {true, false}) {
    for (bool hole_ccw : {true, false}) {
      const Polygon p{square(0, 0, 100, outer_ccw), {square(45, 45, 10, hole_ccw)}};
      EXPECT_EQ(polygon_area(p), 9900);
      const auto u = overlay_union(std::vector<Polygon>{p});
      ASSERT_EQ(u.size(), 1u);
      ASSERT_EQ(u[0].holes.size(), 1u);
      EXPECT_EQ(total_area(u), 9900);
      expect_normalised(u);
      // As a difference: the square minus the small one.
      const auto d = overlay_difference(std::vector<Polygon>{{square(0, 0, 100, outer_ccw), {}}},
                                        std::vector<Polygon>{{square(45, 45, 10, hole_ccw), {}}});
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(total_area(d), 9900);
      expect_normalised(d);
    }
  }
}

TEST(Overlay, UnionAndDifferenceAreas) {
  const std::vector<Polygon> two{{square(0, 0, 100, true), {}}, {square(50, 50, 100, false), {}}};
  const auto u = overlay_union(two);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(total_area(u), 17500);
  EXPECT_EQ(u[0].outer.size(), 9u);  // 8 corners, closed
  expect_normalised(u);

  const auto d = overlay_difference(std::vector<Polygon>{two[0]}, std::vector<Polygon>{two[1]});
  EXPECT_EQ(total_area(d), 7500);
  expect_normalised(d);

  // An island inside a hole comes back as its own polygon.
  const Polygon frame{square(0, 0, 100, true), {square(20, 20, 60, true)}};
  const Polygon island{square(40, 40, 20, false), {}};
  const auto r = overlay_union(std::vector<Polygon>{frame, island});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(total_area(r), 10000 - 3600 + 400);
  expect_normalised(r);

  // Closed input rings, empty and degenerate input.
  Ring closed = square(0, 0, 10, true);
  closed.push_back(closed.front());
  EXPECT_EQ(total_area(overlay_union(std::vector<Polygon>{{closed, {}}})), 100);
  EXPECT_TRUE(overlay_union(std::vector<Polygon>{}).empty());
  EXPECT_TRUE(overlay_union(std::vector<Polygon>{{{{0, 0}, {1, 1}}, {}}}).empty());
  EXPECT_TRUE(overlay_difference(std::vector<Polygon>{two[0]},
                                 std::vector<Polygon>{{square(-10, -10, 200, true), {}}})
                  .empty());
  // Coordinates keep the 1e-5 grid.
  const auto fine = overlay_union(std::vector<Polygon>{{square(0.123456, 0, 1, true), {}}});
  ASSERT_EQ(fine.size(), 1u);
  double min_x = 1e9;
  for (const P& q : fine[0].outer) min_x = std::min(min_x, q.x);
  EXPECT_NEAR(min_x, 0.12346, 1e-12);
}


// A star of n points round (cx, cy), radii between r0 and r1.
Ring star(base::Xoshiro256pp& rng, double cx, double cy, double r0, double r1, int n) {
  Ring r;
  for (int k = 0; k < n; ++k) {
    const double a = (k + 0.5 * rng.unit_f64()) * 2 * std::numbers::pi / n;
    const double rad = r0 + (r1 - r0) * rng.unit_f64();
    r.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
  }
  return r;
}

std::set<std::pair<double, double>> vertex_set(const std::vector<Polygon>& polys) {
  std::set<std::pair<double, double>> out;
  for (const Polygon& p : polys) {
    for (const P& q : p.outer) out.insert({q.x, q.y});
    for (const Ring& h : p.holes)
      for (const P& q : h) out.insert({q.x, q.y});
  }
  return out;
}

// Clip polygons of every reach: small ones across the subject's edge, large
// ones reaching far past it (some with holes the subject lies in), one far
// away, one covering the subject whole: the trimmed difference keeps the
// plain one's vertices and area.
TEST(Overlay, DifferenceNearMatchesThePlainDifference) {
  base::Xoshiro256pp rng(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<Polygon> subject;
    if (round % 3 == 0)
      subject.push_back({square(0, 0, 100, true), {}});
    else
      subject.push_back({star(rng, 50, 50, 20, 60, 12 + round % 7), {}});
    if (round % 4 == 1) subject.push_back({star(rng, 150, 40, 10, 30, 9), {}});
    std::vector<Polygon> clip;
    const int n = 1 + static_cast<int>(rng.below(12));
    for (int k = 0; k < n; ++k) {
      const double cx = -100 + 300 * rng.unit_f64(), cy = -100 + 300 * rng.unit_f64();
      if (k % 3 == 0) {
        Polygon big{star(rng, cx, cy, 150, 400, 40), {}};
        if (k % 2 == 0) big.holes.push_back(star(rng, cx, cy, 20, 60, 10));
        clip.push_back(std::move(big));
      } else {
        clip.push_back({star(rng, cx, cy, 5, 60, 8 + k), {}});
      }
    }
    if (round % 10 == 4) clip.push_back({square(1000, 1000, 50, false), {}});
    if (round % 10 == 9) clip.push_back({square(-500, -500, 1200, round % 20 == 9), {}});

    const auto plain = overlay_difference(subject, clip);
    const auto near = overlay_difference_near(subject, clip);
    EXPECT_NEAR(total_area(near), total_area(plain), 1e-6) << round;
    EXPECT_EQ(vertex_set(near), vertex_set(plain)) << round;
    expect_normalised(near);

    // The same clips turned into their sense first, as the grid sees it.
    std::vector<Polygon> sensed = clip;
    auto turn = [](Ring& r, bool ccw) {
      if (ring_ccw_on_grid(r) != ccw) std::reverse(r.begin(), r.end());
    };
    for (Polygon& p : sensed) {
      turn(p.outer, true);
      for (Ring& h : p.holes) turn(h, false);
    }
    const auto in_sense = overlay_difference_near_in_sense(subject, sensed);
    EXPECT_EQ(vertex_set(in_sense), vertex_set(plain)) << round;
    EXPECT_NEAR(total_area(in_sense), total_area(plain), 1e-6) << round;
  }
}

bool same_polygons(const std::vector<Polygon>& a, const std::vector<Polygon>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].outer != b[i].outer || a[i].holes != b[i].holes) return false;
  return true;
}

// One difference object serving many differences in a row, the clips given
// a ring at a time, gives each difference exactly as a fresh overlay does:
// nothing of an earlier difference is left behind (an empty subject in
// between included), and the holes of an outer ring too small for the grid
// are left out as the plain difference leaves them out.
TEST(Overlay, NearDifferenceServesManyDifferencesInARow) {
  base::Xoshiro256pp rng(11);
  NearDifference reused(false), reused_in_sense(true);
  for (int round = 0; round < 30; ++round) {
    std::vector<Polygon> subject;
    if (round % 7 != 3) subject.push_back({star(rng, 50, 50, 20, 60, 10 + round % 5), {}});
    if (round % 3 == 1) subject.push_back({square(120, 0, 40, true), {square(130, 10, 10, false)}});
    std::vector<Polygon> clip;
    for (int k = 0; k < 1 + round % 6; ++k) {
      const double cx = -50 + 200 * rng.unit_f64(), cy = -50 + 200 * rng.unit_f64();
      Polygon p{star(rng, cx, cy, 30, 200, 16), {}};
      if (k % 2 == 0) p.holes.push_back(square(cx - 5, cy - 5, 10, false));
      clip.push_back(std::move(p));
    }
    // An outer ring that vanishes on the grid, with a hole over the subject.
    if (round % 4 == 2) clip.push_back({square(0, 0, 1e-7, true), {square(-100, -100, 400, false)}});

    for (const Polygon& p : subject) reused.add_subject(p);
    for (const Polygon& p : clip) {
      if (!reused.add_clip_outer(p.outer)) continue;
      for (const Ring& h : p.holes) reused.add_clip_hole(h);
    }
    const auto ring_at_a_time = reused.result();
    const auto fresh = overlay_difference_near(subject, clip);
    EXPECT_TRUE(same_polygons(ring_at_a_time, fresh)) << round;
    const auto plain = overlay_difference(subject, clip);
    EXPECT_EQ(vertex_set(fresh), vertex_set(plain)) << round;
    EXPECT_NEAR(total_area(fresh), total_area(plain), 1e-6) << round;

    std::vector<Polygon> sensed = clip;
    for (Polygon& p : sensed) {
      if (!ring_ccw_on_grid(p.outer)) std::reverse(p.outer.begin(), p.outer.end());
      for (Ring& h : p.holes)
        if (ring_ccw_on_grid(h)) std::reverse(h.begin(), h.end());
    }
    for (const Polygon& p : subject) reused_in_sense.add_subject(p);
    for (const Polygon& p : sensed) reused_in_sense.add_clip(p);
    EXPECT_TRUE(same_polygons(reused_in_sense.result(), overlay_difference_near_in_sense(subject, sensed))) << round;
  }
}

TEST(Overlay, RingSenseOnTheGrid) {
  EXPECT_TRUE(ring_ccw_on_grid(square(0, 0, 10, true)));
  EXPECT_FALSE(ring_ccw_on_grid(square(0, 0, 10, false)));
  // A sliver thinner than the grid has no area there.
  EXPECT_TRUE(ring_ccw_on_grid(Ring{{0, 0}, {10, 0}, {5, -1e-7}}));
}

}  // namespace
}  // namespace torvane::kernel
