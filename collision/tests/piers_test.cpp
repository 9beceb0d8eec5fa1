#include "collision/piers.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "collision/fail_fast.hpp"

namespace torvane::collision {
namespace {

// In its own coordinates: centroid at the origin, as items are.
SimplePolygon centred_square() { return new_simple_polygon({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}).value(); }

// A U opening upwards: two arms x in [-5, -2] and [2, 5], joined below y = -2.
SimplePolygon u_shape() {
  return new_simple_polygon({{-5, -5}, {5, -5}, {5, 5}, {2, 5}, {2, -2}, {-2, -2}, {-2, 5}, {-5, 5}}).value();
}

// Counts the rays of the sweep and keeps every candidate it gave.
struct SweepWatch {
  std::size_t rays = 0;
  std::size_t most_parts = 0;
  std::vector<Edge> candidates;
  inner::RayClipper clipper() {
    return [this](const SimplePolygon& p, const Edge& ray) {
      auto parts = inner::clip_ray(p, ray);
      ++rays;
      most_parts = std::max(most_parts, parts.size());
      candidates.insert(candidates.end(), parts.begin(), parts.end());
      return parts;
    };
  }
};

TEST(ClipRay, ConvexPolygonGivesEntryToExitShortened) {
  auto sq = centred_square();
  auto parts = clip_ray(sq, Edge{{1, -20}, {1, 20}}).value();
  ASSERT_EQ(parts.size(), 1u);
  // Each end moves towards the other by 0.0005 of the length 10.
  EXPECT_FLOAT_EQ(parts[0].start.x, 1.0f);
  EXPECT_NEAR(parts[0].start.y, -4.995f, 1e-6f);
  EXPECT_NEAR(parts[0].end.y, 4.995f, 1e-6f);
  Point mid = edge_centroid(parts[0]);
  EXPECT_NEAR(mid.y, 0.0f, 1e-6f);

  // A ray that misses gives nothing.
  EXPECT_TRUE(clip_ray(sq, Edge{{7, -20}, {7, 20}}).value().empty());
  // Through two corners: each corner is met by two edges, so the sorted
  // crossings pair up equal points, and equal pairs give nothing.
  EXPECT_TRUE(clip_ray(sq, Edge{{-20, -20}, {20, 20}}).value().empty());
}

TEST(ClipRay, PairsGoFromTheRayStart) {
  auto u = u_shape();
  // Across both arms from the right: the right arm first.
  auto parts = clip_ray(u, Edge{{20, 0}, {-20, 0}}).value();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_GT(parts[0].start.x, parts[0].end.x);
  EXPECT_NEAR(parts[0].start.x, 5 - 0.0015f, 1e-5f);
  EXPECT_NEAR(parts[0].end.x, 2 + 0.0015f, 1e-5f);
  EXPECT_NEAR(parts[1].start.x, -2 - 0.0015f, 1e-5f);
  EXPECT_NEAR(parts[1].end.x, -5 + 0.0015f, 1e-5f);
}

TEST(ClipRay, AnEndInsideIsAnInvariantError) {
  auto r = clip_ray(centred_square(), Edge{{0, 0}, {0, 20}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (CollisionError{CollisionErrorKind::Invariant,
                            "assertion failed: !shape.collides_with(&ray.start) && !shape.collides_with(&ray.end)"}));
}

TEST(GeneratePiers, CountZeroBuildsNothing) {
  SweepWatch watch;
  auto piers = inner::generate_piers(centred_square(), 0, {}, watch.clipper()).value();
  EXPECT_TRUE(piers.empty());
  EXPECT_EQ(watch.rays, 0u);
  EXPECT_TRUE(generate_piers(centred_square(), 0, {}).value().empty());
}

TEST(GeneratePiers, NoSamplePointsMeansTheFirstCandidateEveryTime) {
  auto sq = centred_square();
  // One pole over the whole square leaves no sample point: every loss is 0.
  const Circle cover[] = {{{0, 0}, 8}};
  SweepWatch watch;
  auto piers = inner::generate_piers(sq, 3, cover, watch.clipper()).value();
  EXPECT_EQ(watch.rays, static_cast<std::size_t>(kPierTranslations * kPierAngles));
  // Convex: at most one candidate a ray.
  EXPECT_EQ(watch.most_parts, 1u);
  ASSERT_FALSE(watch.candidates.empty());
  ASSERT_EQ(piers.size(), 3u);
  for (const Edge& p : piers) EXPECT_EQ(p, watch.candidates[0]);
}

TEST(GeneratePiers, ThreePiersInOrderOfChoice) {
  auto sq = centred_square();
  // The corners stay uncovered: the piers go where the circle cannot reach.
  const Circle middle[] = {{{0, 0}, 6.5f}};
  SweepWatch watch;
  auto piers = inner::generate_piers(sq, 3, middle, watch.clipper()).value();
  ASSERT_EQ(piers.size(), 3u);
  for (const Edge& p : piers) {
    EXPECT_NE(std::find(watch.candidates.begin(), watch.candidates.end(), p), watch.candidates.end());
    EXPECT_TRUE(polygon_contains_point(sq, edge_centroid(p)));
  }
  // Each choice sees the piers before it, so the second is not the first again.
  EXPECT_NE(piers[0], piers[1]);
  // The same through the entry point.
  EXPECT_EQ(generate_piers(sq, 3, middle).value(), piers);
}

TEST(GeneratePiers, NoCandidateIsAnInputError) {
  auto none = [](const SimplePolygon&, const Edge&) { return std::vector<Edge>{}; };
  auto r = inner::generate_piers(centred_square(), 1, {}, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, "no ray found"}));
}

TEST(GeneratePiers, ThroughTheSurrogate) {
  auto u = u_shape();
  SPSurrogateConfig config{{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 2, 0.5f};
  auto s = new_sp_surrogate(u, config).value();
  ASSERT_EQ(s.piers.size(), 2u);
  for (const Edge& p : s.piers) EXPECT_TRUE(polygon_contains_point(u, edge_centroid(p)));
}

}  // namespace
}  // namespace torvane::collision
