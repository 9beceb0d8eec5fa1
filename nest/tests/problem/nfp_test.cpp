// Footprint rings and no-fit polygons: outward flattening of arcs, notch
// filling and vertex cleanup, convex pieces of simple rings, Minkowski sums
// and the collision test against a no-fit polygon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/random.hpp"
#include "kernel/overlay.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/problem/nfp.hpp"
#include "nest/problem/problem.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

double area(std::span<const P> r) { return kernel::ring_signed_area(r); }

bool strictly_convex_ccw(const Ring& r) {
  const std::size_t n = r.size();
  for (std::size_t i = 0; i < n; ++i) {
    const P a = r[i], b = r[(i + 1) % n], c = r[(i + 2) % n];
    const double x = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (x < -1e-9) return false;
  }
  return area(r) > 0;
}

TEST(FootprintRing, FlattenedArcsContainTheOutline) {
  // A full circle of radius 50 as two half circles: 25 steps per half at
  // tolerance 0.1, every point outside by at most 0.1, never inside.
  const kernel::Pline circle = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{50, 0, 1.0}, {-50, 0, 1.0}}, true);
  const Ring r = flatten_arcs_outward(circle, 0.1);
  EXPECT_EQ(r.size(), 2u * 25u);
  for (const P& p : r) {
    const double d = std::hypot(p.x, p.y);
    EXPECT_GE(d, 50.0 - 1e-9);
    EXPECT_LE(d, 50.1 + 1e-9);
  }
  // A huge tolerance still steps at most 120 degrees: a half circle in 2.
  const kernel::Pline half = kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{50, 0, 1.0}, {-50, 0, 0}}, true);
  EXPECT_EQ(flatten_arcs_outward(half, 1e6).size(), 2u + 2u);
  // A clockwise quarter arc with tolerance above its radius is its chord.
  const double b = std::tan(-std::numbers::pi / 8);  // -90 degrees
  const kernel::Pline cw = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{0, 0, 0}, {10, 0, 0}, {10, 10, b}, {0, 10, 0}}, true);
  EXPECT_EQ(flatten_arcs_outward(cw, 100.0).size(), 4u);
  // A bulge of 1e-13 adds nothing.
  const kernel::Pline flat = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{0, 0, 1e-13}, {10, 0, 0}, {10, 10, 0}}, true);
  EXPECT_EQ(flatten_arcs_outward(flat, 0.1).size(), 3u);

  // Random convex (counter-clockwise) arcs: the ring passes outside the
  // true arc by at most the tolerance, and concave (clockwise) arcs by chords
  // that stay within the tolerance inside the arc.
  base::Xoshiro256pp rng(9);
  for (int k = 0; k < 200; ++k) {
    const double r0 = 1 + rng.unit_f64() * 200;
    const double sweep = (0.05 + rng.unit_f64() * 1.9) * std::numbers::pi;
    const double tol = 0.01 + rng.unit_f64() * 0.5;
    const bool ccw = k % 2 == 0;
    const double bulge = std::tan(sweep / 4) * (ccw ? 1 : -1);
    const P s{r0, 0};
    const P e{r0 * std::cos(sweep), r0 * std::sin(sweep) * (ccw ? 1 : -1)};
    const kernel::Pline pl = kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{s.x, s.y, bulge}, {e.x, e.y, 0}}, true);
    const Ring ring = flatten_arcs_outward(pl, tol);
    for (const P& p : ring) {
      const double d = std::hypot(p.x, p.y);
      if (ccw) {
        EXPECT_GE(d, r0 - 1e-9 * r0) << k;
        EXPECT_LE(d, r0 + tol + 1e-9 * r0) << k;
      } else {
        EXPECT_NEAR(d, r0, 1e-9 * r0) << k;
      }
    }
    // Between consecutive arc points the chord's midpoint is within tol.
    for (std::size_t i = 0; !ccw && i + 1 < ring.size(); ++i) {
      const P m = 0.5 * (ring[i] + ring[i + 1]);
      EXPECT_GE(std::hypot(m.x, m.y), r0 - tol - 1e-9 * r0) << k;
    }
  }
}

TEST(FootprintRing, NotchesAndRedundantVertices) {
  // A square with a V notch 0.05 deep in its bottom side.
  const Ring notched = {{0, 0}, {4, 0}, {5, 0.05}, {6, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(fill_shallow_notches(notched, 0.1), (Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // Too deep for the tolerance: kept.
  EXPECT_EQ(fill_shallow_notches(notched, 0.01).size(), notched.size());
  // A notch whose triangle holds another vertex of the ring stays.
  const Ring blocked = {{0, 0}, {4, 0}, {5, 1}, {6, 0}, {10, 0}, {10, 10}, {5, 0.5}, {0, 10}};
  EXPECT_EQ(fill_shallow_notches(blocked, 2.0).size(), blocked.size() - 0) << "the (5, 1) notch is blocked";
  const Ring triangle = {{0, 0}, {1, 0}, {0, 1}};
  EXPECT_EQ(fill_shallow_notches(triangle, 5.0), triangle);

  // Coincident consecutive points collapse to one; collinear points go one
  // per round, lowest index first.
  EXPECT_EQ(drop_redundant_vertices({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}),
            (Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(drop_redundant_vertices({{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}}),
            (Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(drop_redundant_vertices({{0, 0}, {1, 1}}).size(), 2u);

  // Keep flags: for a ring 1000 across, a cross product of 1e-7 drops and
  // 2e-6 keeps; a point 1e-10 from its predecessor drops.
  const Ring big = {{0, 0}, {500, 0}, {1000, 1e-7 / 500}, {1000, 1000}, {0, 1000}};
  EXPECT_EQ(ring_keep_flags(big, 1000, 0, big.size()), (std::vector<std::uint8_t>{1, 0, 1, 1, 1}));
  const Ring kept = {{0, 0}, {500, 0}, {1000, 2e-6 / 500}, {1000, 1000}, {0, 1000}};
  EXPECT_EQ(ring_keep_flags(kept, 1000, 1, 2), (std::vector<std::uint8_t>{1}));
  const Ring close = {{0, 0}, {10, 0}, {10, 1e-10}, {10, 10}};
  EXPECT_EQ(ring_keep_flags(close, 10, 2, 3), (std::vector<std::uint8_t>{0}));
  const Ring side_point = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(ring_keep_flags(side_point, 10, 0, 5), (std::vector<std::uint8_t>{1, 0, 1, 1, 1}));

  EXPECT_EQ(next_indices(4, 0, 4), (std::vector<std::uint64_t>{1, 2, 3, 0}));
  EXPECT_EQ(prev_indices(4, 0, 4), (std::vector<std::uint64_t>{3, 0, 1, 2}));
  EXPECT_EQ(make_closed_polygon({{0, 0}, {1, 0}, {0, 1}}, {{{0, 0}, {1, 1}, {0, 0}}}).holes[0].size(), 3u);
  EXPECT_EQ(rect_polygon({{0, 0}, {2, 1}})[0].outer, (Ring{{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}}));
}

// One vertex per round, lowest index first, the flags and the box taken
// afresh each round: the rule the ring cleanup keeps.
Ring drop_one_per_round(Ring ring) {
  while (ring.size() >= 3) {
    double x0 = ring[0].x, x1 = x0, y0 = ring[0].y, y1 = y0;
    for (const P& p : ring) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const auto flags = ring_keep_flags(ring, std::max({x1 - x0, y1 - y0, 1.0}), 0, ring.size());
    const auto drop = std::find(flags.begin(), flags.end(), 0);
    if (drop == flags.end()) break;
    ring.erase(ring.begin() + (drop - flags.begin()));
  }
  return ring;
}

TEST(RingCleanup, SameRingAsOneVertexPerRoundAndLinearInTheRing) {
  // Random rings full of repeated points, collinear runs and spikes, some
  // with a point that is not a number.
  base::Xoshiro256pp rng(17);
  for (int k = 0; k < 400; ++k) {
    Ring ring;
    const std::size_t n = 3 + rng.below(40);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      P p{std::round(8 * std::cos(a)) * 5, std::round(8 * std::sin(a)) * 5};
      if (rng.chance(0.2) && !ring.empty()) p = ring.back();
      if (rng.chance(0.1) && ring.size() >= 2) p = ring.back() + (ring.back() - ring[ring.size() - 2]);
      if (rng.chance(0.05) && ring.size() >= 2) p = ring[ring.size() - 2];
      ring.push_back(p);
    }
    if (k % 25 == 0) ring[rng.below(ring.size())] = {std::nan(""), 1.0};
    const Ring got = drop_redundant_vertices(ring), want = drop_one_per_round(ring);
    ASSERT_EQ(got.size(), want.size()) << k;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i] == want[i] || (std::isnan(got[i].x) && std::isnan(want[i].x) && got[i].y == want[i].y))
          << k << " " << i;
    }
  }
  // A circle of 20 000 points, every other one on a chord: those go, in one
  // walk rather than one pass per point.
  Ring circle;
  for (int i = 0; i < 10000; ++i) {
    const double a = 2 * std::numbers::pi * i / 10000.0, b = 2 * std::numbers::pi * (i + 1) / 10000.0;
    const P p{1000 * std::cos(a), 1000 * std::sin(a)}, q{1000 * std::cos(b), 1000 * std::sin(b)};
    circle.push_back(p);
    circle.push_back(0.5 * (p + q));
  }
  EXPECT_EQ(drop_redundant_vertices(circle).size(), 10000u);
}

TEST(ConvexPieces, LHexagonSquareAndRandomRings) {
  const Ring ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const auto pieces = convex_decompose(ell);
  ASSERT_EQ(pieces.size(), 2u);
  for (const Ring& p : pieces) {
    EXPECT_EQ(p.size(), 4u);
    EXPECT_DOUBLE_EQ(area(p), 1.5);
  }
  const Ring square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(convex_decompose(square), std::vector<Ring>{square});
  const Ring clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const auto hull = convex_decompose(clockwise);
  ASSERT_EQ(hull.size(), 1u);
  EXPECT_DOUBLE_EQ(area(hull[0]), 1.0);

  base::Xoshiro256pp rng(21);
  for (int k = 0; k < 300; ++k) {
    const std::size_t n = 5 + rng.below(30);
    Ring r;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = (i + 0.8 * rng.unit_f64()) * 2 * std::numbers::pi / n;
      const double rad = 10 + 90 * rng.unit_f64();
      r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    const auto parts = convex_decompose(r);
    double sum = 0;
    for (const Ring& p : parts) {
      EXPECT_TRUE(strictly_convex_ccw(p)) << k;
      sum += area(p);
    }
    EXPECT_NEAR(sum, area(r), 1e-9 * area(r)) << k;
  }
}

TEST(NoFitPolygons, SumsAndCollisions) {
  const Ring unit = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const Ring two = minkowski_sum_convex(unit, unit);
  EXPECT_EQ(two, (Ring{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));

  const std::vector<Ring> a = {unit, {{1, 0}, {2, 0}, {2, 1}}};
  const std::vector<Ring> b = {unit, {{0, 0}, {1, 0}, {0, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}};
  const auto sums = piece_pair_sums(a, b);
  ASSERT_EQ(sums.size(), 6u);
  EXPECT_EQ(sums[0].outer, (Ring{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}));
  // Sums 0..2 belong to the first fixed piece: all within its reach of -b.
  EXPECT_LT(sums[2].outer[0].x, -5.0);
  EXPECT_GT(sums[3].outer[0].x, 0.0);

  const std::vector<Ring> sq = {unit};
  const NoFitPolygon nfp = no_fit_polygon(sq, 0, sq, 0);
  ASSERT_EQ(nfp.polygons.size(), 1u);
  EXPECT_TRUE(nfp.nonempty);
  EXPECT_EQ(nfp.box, (kernel::Rect{{-1, -1}, {1, 1}}));
  EXPECT_TRUE(nfp_collides(nfp, {0.3, 0.99}));
  EXPECT_FALSE(nfp_collides(nfp, {1.0, 0.2})) << "boundary: touching";
  EXPECT_FALSE(nfp_collides(nfp, {1.5, 0.2}));

  // An L against a square: two sums united into the L grown by the square.
  const std::vector<Ring> ell = convex_decompose(Ring{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  const auto grown = nfp_from_pieces(ell, sq);
  ASSERT_EQ(grown.size(), 1u);
  // (-0.5, -0.5)-(2.5, 1.5) and (-0.5, -0.5)-(1.5, 2.5): 6 + 6 - 4.
  EXPECT_NEAR(kernel::polygon_area(grown[0]), 8.0, 1e-6);

  // Equal relative angles give the same value.
  const std::vector<Ring> tri = {{{0, 0}, {3, 0}, {0, 1}}};
  const NoFitPolygon p1 = no_fit_polygon(ell, 0, tri, 180);
  const NoFitPolygon p2 = no_fit_polygon(ell, 90, tri, 270);
  ASSERT_EQ(p1.polygons.size(), p2.polygons.size());
  EXPECT_EQ(p1.polygons[0].outer, p2.polygons[0].outer);
}

TEST(NoFitPolygons, ConvexSumsAreTheHullOfAllPairSums) {
  // Random convex rings of 3 to 40 points, of very different sizes, so that
  // one ring is used up long before the other on some walks: the sum has
  // exactly the corners of the hull of every pairwise sum, counter-clockwise.
  base::Xoshiro256pp rng(5);
  auto convex_ring = [&](double scale) {
    const std::size_t n = 3 + rng.below(38);
    Ring r;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = (i + 0.7 * rng.unit_f64()) * 2 * std::numbers::pi / static_cast<double>(n);
      r.push_back({scale * std::cos(a) + 3.0, scale * std::sin(a) - 1.0});
    }
    return kernel::convex_hull_points(r);
  };
  for (int k = 0; k < 200; ++k) {
    const Ring p = convex_ring(1 + 99 * rng.unit_f64()), q = convex_ring(1 + 99 * rng.unit_f64());
    Ring all;
    for (const P& a : p)
      for (const P& b : q) all.push_back(a + b);
    Ring want = kernel::convex_hull_points(all);
    Ring got = minkowski_sum_convex(p, q);
    EXPECT_GT(area(got), 0.0) << k;
    auto by_xy = [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::sort(want.begin(), want.end(), by_xy);
    std::sort(got.begin(), got.end(), by_xy);
    EXPECT_EQ(got, want) << k << ": " << p.size() << " and " << q.size() << " points";
  }
}

TEST(NoFitPolygons, EveryPairSumAndTurnedPiecesOverRunsOfMixedSizes) {
  // Runs of piece sets of 1 to 5 convex pieces of 3 to 40 points, one after
  // the other: each pair's sum is the single sum of the fixed piece and the
  // negated moving one, and a no-fit polygon at a relative angle is the one
  // of the pieces turned first.
  base::Xoshiro256pp rng(11);
  auto convex_ring = [&] {
    const std::size_t n = 3 + rng.below(38);
    const double scale = 1 + 60 * rng.unit_f64(), cx = 100 * rng.unit_f64() - 50, cy = 100 * rng.unit_f64() - 50;
    Ring r;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = (i + 0.7 * rng.unit_f64()) * 2 * std::numbers::pi / static_cast<double>(n);
      r.push_back({cx + scale * std::cos(a), cy + scale * std::sin(a)});
    }
    return kernel::convex_hull_points(r);
  };
  auto pieces = [&] {
    std::vector<Ring> out(1 + rng.below(5));
    for (Ring& r : out) r = convex_ring();
    return out;
  };
  for (int k = 0; k < 60; ++k) {
    const std::vector<Ring> fixed = pieces(), moving = pieces();
    const auto sums = piece_pair_sums(fixed, moving);
    ASSERT_EQ(sums.size(), fixed.size() * moving.size()) << k;
    for (std::size_t f = 0; f < fixed.size(); ++f)
      for (std::size_t g = 0; g < moving.size(); ++g) {
        Ring negated;
        for (const P& v : moving[g]) negated.push_back({-v.x, -v.y});
        Ring want = minkowski_sum_convex(fixed[f], negated);
        want.push_back(want.front());
        EXPECT_EQ(sums[f * moving.size() + g].outer, want) << k << " " << f << " " << g;
      }
    const double turn = std::array{0.0, 90.0, 270.0, 37.5}[rng.below(4)];
    const NoFitPolygon nfp = no_fit_polygon(fixed, 15.0, moving, 15.0 + turn);
    const auto want = nfp_from_pieces(fixed, turn_pieces(moving, turn));
    ASSERT_EQ(nfp.polygons.size(), want.size()) << k;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(nfp.polygons[i].outer, want[i].outer) << k;
      EXPECT_EQ(nfp.polygons[i].holes, want[i].holes) << k;
    }
  }
}

TEST(NoFitPolygons, TableSharesOneCellPerRelativeAngleWithAndWithoutThePairIndex) {
  // Square parts with 3 and with 600 orientations (beyond the pair index):
  // repeated lookups and pairs of one relative angle share one computed cell.
  const Ring unit = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  for (const std::size_t turns : {3u, 600u}) {
    NestPart part;
    part.footprint = unit;
    part.pieces = {unit};
    for (std::size_t o = 0; o < turns; ++o) part.orientations.push_back({-1, -1, 1, 1, 0.5 * static_cast<double>(o)});
    const NestProblem p = new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 1, {part, part}, {0, 1}, {});
    const NfpLookup first = nfp_table_lookup(p, 0, 0, 1, 1);
    EXPECT_EQ(nfp_table_lookup(p, 0, 0, 1, 1).nfp, first.nfp) << turns;
    const NfpLookup shifted = nfp_table_lookup(p, 0, 1, 1, 2);
    EXPECT_EQ(shifted.nfp, first.nfp) << turns;
    EXPECT_EQ(shifted.fixed_angle_deg, 0.5) << turns;
    EXPECT_EQ(nfp_table_lookup(p, 0, 1, 1, 2).nfp, first.nfp) << turns;
    EXPECT_EQ(nfp_cells_computed(p), 1u) << turns;
    EXPECT_NE(nfp_table_lookup(p, 1, 1, 0, 2).nfp, first.nfp) << turns << ": the parts the other way round";
    EXPECT_EQ(nfp_cells_computed(p), 2u) << turns;
  }
}

}  // namespace
