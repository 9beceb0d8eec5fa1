#include "optimizer/collision_loss.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "collision/cd_engine.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::Circle;
using collision::Rect;
using collision::SimplePolygon;
using namespace testing;

// A square of side `side` centred at c with a hand-made surrogate.
SimplePolygon square(collision::Point c, float side, std::vector<Circle> poles, float hull_area) {
  const float h = side / 2;
  SimplePolygon p = collision::new_simple_polygon(
                        {{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}})
                        .value();
  collision::SPSurrogate s;
  s.poles = std::move(poles);
  s.fail_fast_pole_count = s.poles.size();
  s.hull_area = hull_area;
  p.surrogate = s;
  return p;
}

TEST(CollisionLoss, DecayedDepthMeetsDepthAtTolerance) {
  EXPECT_FLOAT_EQ(decayed_depth(2.0f, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(decayed_depth(1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(decayed_depth(0.0f, 1.0f), 0.5f);
  EXPECT_GT(decayed_depth(-100.0f, 1.0f), 0.0f);
}

TEST(CollisionLoss, PairLossTable) {
  // Diameter of a 10-square is 10 sqrt 2; of the 20-square 20 sqrt 2: eps from the larger.
  const float eps = 0.01f * std::sqrt(2.0f) * 20.0f;
  const float scale = std::sqrt(std::sqrt(16.0f) * std::sqrt(400.0f));
  const float r = 3.0f;
  struct Case {
    const char* name;
    float pole_gap;  // centre distance minus r_p + r_q; NaN: no poles
    float pole_sum;  // expected S
  };
  const Case cases[] = {
      {"no poles", NAN, 0.0f},
      {"touching poles", 0.0f, 2.0f * eps / 2.0f},  // min radius 2
      {"overlap by eps", -eps, 2.0f * eps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Circle> pa, pb;
    if (!std::isnan(c.pole_gap)) {
      pa = {Circle{{0, 0}, r}};
      pb = {Circle{{r + 2.0f + c.pole_gap, 0}, 2.0f}};
    }
    const SimplePolygon a = square({0, 0}, 10, pa, 16.0f);
    const SimplePolygon b = square({5, 0}, 20, pb, 400.0f);
    const float expected = std::sqrt(eps * eps + 3.1415927f * c.pole_sum) * scale;
    EXPECT_NEAR(pair_collision_loss(a, b).value(), expected, 1e-5f * expected);
  }
}

// The pole sum one term at a time in the plain order, as the loss is defined.
float plain_pair_loss(const SimplePolygon& a, const SimplePolygon& b) {
  const float eps = 0.01f * std::max(a.diameter, b.diameter);
  float sum = 0.0f;
  for (const Circle& p : b.surrogate->poles)
    for (const Circle& q : a.surrogate->poles) {
      const float dx = p.center.x - q.center.x;
      const float dy = p.center.y - q.center.y;
      sum += std::min(p.radius, q.radius) * decayed_depth(p.radius + q.radius - std::sqrt(dx * dx + dy * dy), eps);
    }
  return std::sqrt(eps * eps + 3.1415927f * sum) *
         std::sqrt(std::sqrt(a.surrogate->hull_area) * std::sqrt(b.surrogate->hull_area));
}

// Pole counts that fill and miss whole groups of four, near, touching and far
// poles: the fast sum is bit for bit the plain one, and the bounded form
// gives the weighted value exactly when it is within the bound and +inf only
// when the weighted value would pass it.
TEST(CollisionLoss, FastPairLossIsThePlainOneBitForBit) {
  base::Xoshiro256pp rng(5);
  for (const std::size_t na : {1u, 3u, 4u, 7u, 9u, 33u})
    for (const std::size_t nb : {1u, 5u, 8u}) {
      std::vector<Circle> pa, pb;
      for (std::size_t k = 0; k < na; ++k)
        pa.push_back(Circle{{rng.uniform_f32(-6, 6), rng.uniform_f32(-6, 6)}, rng.uniform_f32(0.1f, 3)});
      for (std::size_t k = 0; k < nb; ++k)
        pb.push_back(Circle{{rng.uniform_f32(-2, 14), rng.uniform_f32(-6, 6)}, rng.uniform_f32(0.1f, 3)});
      const SimplePolygon a = square({0, 0}, 12, pa, 120.0f);
      const SimplePolygon b = square({6, 0}, 12, pb, 130.0f);
      const float plain = plain_pair_loss(a, b);
      ASSERT_EQ(pair_collision_loss(a, b).value(), plain) << na << " x " << nb;
      const float w = 2.5f;
      const float weighted = w * plain;
      for (const float remaining : {0.0f, weighted * 0.5f, std::nextafter(weighted, 0.0f), weighted, weighted * 2.0f,
                                    std::numeric_limits<float>::infinity()}) {
        const float got = inner::weighted_pair_collision_loss(a, b, w, remaining);
        if (remaining < weighted)
          EXPECT_TRUE(got == weighted || std::isinf(got)) << na << " x " << nb << " within " << remaining;
        else
          EXPECT_EQ(got, weighted) << na << " x " << nb << " within " << remaining;
      }
    }
}

TEST(CollisionLoss, ExteriorLossTable) {
  const Rect container{0, 0, 100, 20};
  const float hull = 4.0f;  // sqrt(sqrt h sqrt h) = 2
  struct Case {
    const char* name;
    collision::Point centre;
    float v;
  };
  const Case cases[] = {
      // Box 2 x 2 (area 4), centre distance from (50, 10).
      {"fully outside", {150, 10}, 100.0f + 4.0f},
      {"fully inside", {50, 10}, 0.0001f * 4.0f},
      {"half outside", {100, 10}, 0.0001f * 4.0f + 2.0f},
      {"edge only", {101, 10}, 51.0f + 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimplePolygon a = square(c.centre, 2, {}, hull);
    EXPECT_NEAR(exterior_collision_loss(a, container).value(), 2.0f * std::sqrt(c.v) * 2.0f, 1e-4f);
  }
  // Further away costs more.
  EXPECT_LT(exterior_collision_loss(square({150, 10}, 2, {}, hull), container).value(),
            exterior_collision_loss(square({160, 10}, 2, {}, hull), container).value());
}

TEST(CollisionLoss, MissingSurrogateIsAnInvariant) {
  SimplePolygon a = square({0, 0}, 2, {}, 4.0f);
  a.surrogate.reset();
  auto r = pair_collision_loss(a, a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, collision::CollisionErrorKind::Invariant);
  EXPECT_EQ(r.error().message, "surrogate not generated");
}

TEST(CollisionLoss, RemovingTheOwnEntityKeepsTheOthers) {
  collision::SPProblem p = make_problem({fixed(rectangle_item(1, 3, 10, 10))}, 20, 40);
  const auto k0 = collision::place_item_in_problem(p, {0, at(10, 10)}).value();
  collision::place_item_in_problem(p, {0, at(16, 10)}).value();
  collision::place_item_in_problem(p, {0, at(36, 10)}).value();  // pokes out on the right
  const collision::PlacedItem& own = *p.layout.placed_items.get(k0);

  collision::HazardCollector c = collision::HazardCollector::with_capacity(8);
  collision::collect_shape_collisions(p.layout.cde, *p.layout.placed_items.get(k0)->shape, c).value();
  ASSERT_EQ(c.len(), 2u);  // itself and its right neighbour
  const collision::HazardEntity self{collision::HazardEntity::PlacedItem{0, k0, own.d_transf}};
  ASSERT_TRUE(remove_own_entity(c, self));
  ASSERT_EQ(c.len(), 1u);
  for (auto e : c) {
    ASSERT_NE(e.entity.placed_item(), nullptr);
    EXPECT_NE(e.entity.placed_item()->pk, k0);
  }

  // Removing it again is a broken invariant that comes back as a value.
  auto again = remove_own_entity(c, self);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (collision::CollisionError{collision::CollisionErrorKind::Invariant,
                                                      "HazardEntity not found in collector"}));
  EXPECT_EQ(c.len(), 1u);
}

}  // namespace
}  // namespace torvane::optimizer
