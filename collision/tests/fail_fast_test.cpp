#include "collision/fail_fast.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The configuration the system runs with.
SPSurrogateConfig system_config() { return {{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 0, 0.5f}; }

SimplePolygon square10() { return new_simple_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).value(); }

float covered(const std::vector<Circle>& poles, std::size_t n) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < n; ++k) sum += poles[k].radius * poles[k].radius * 3.1415927f;
  return sum;
}

TEST(NewSPSurrogate, SquareWithTheSystemConfiguration) {
  auto sq = square10();
  auto s = new_sp_surrogate(sq, system_config()).value();
  ASSERT_EQ(s.poles.size(), 9u);
  EXPECT_EQ(s.poles[0], sq.poi);
  EXPECT_EQ(s.poles[0], (Circle{{5, 5}, 5}));
  // The corners, upper right first, then upper left, lower left, lower right.
  struct Side {
    bool right, up;
  };
  const Side corners[] = {{true, true}, {false, true}, {false, false}, {true, false}};
  for (int k = 0; k < 4; ++k) {
    const Circle& c = s.poles[1 + k];
    EXPECT_EQ(c.center.x > 5, corners[k].right) << "pole " << 1 + k;
    EXPECT_EQ(c.center.y > 5, corners[k].up) << "pole " << 1 + k;
    EXPECT_FLOAT_EQ(c.radius, s.poles[1].radius);
  }
  // Stops at the first pole from the 8th on where the coverage passes 0.9.
  EXPECT_LE(covered(s.poles, 8) / sq.area, 0.9f);
  EXPECT_GT(covered(s.poles, 9) / sq.area, 0.9f);
  // The first pole alone covers about 78.5 % of the square.
  EXPECT_EQ(s.fail_fast_pole_count, 1u);
  EXPECT_TRUE(s.piers.empty());
  EXPECT_EQ(s.config, system_config());
  EXPECT_FALSE(s.hull_reversed);
  EXPECT_EQ(s.hull_indices, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.hull_area, 100.0f);
}

TEST(NewSPSurrogate, AreaRatio) {
  auto sq = square10();
  auto config = system_config();
  for (float bad : {-0.1f, 1.5f, kNaN}) {
    config.fail_fast_pole_area_ratio = bad;
    auto r = new_sp_surrogate(sq, config);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(),
              (CollisionError{CollisionErrorKind::Input, "fail-fast pole area ratio must be between 0.0 and 1.0"}));
  }
  config.fail_fast_pole_area_ratio = 0.0f;
  EXPECT_EQ(new_sp_surrogate(sq, config).value().fail_fast_pole_count, 0u);
  // Disjoint circles never cover the whole square: every pole is fail-fast.
  config.fail_fast_pole_area_ratio = 1.0f;
  auto all = new_sp_surrogate(sq, config).value();
  EXPECT_EQ(all.fail_fast_pole_count, all.poles.size());
  EXPECT_EQ(fail_fast_poles(all).size(), all.poles.size());
  // 0.8 needs the first pole and some corners: the count where the sum first reaches it.
  config.fail_fast_pole_area_ratio = 0.8f;
  auto part = new_sp_surrogate(sq, config).value();
  std::size_t n = part.fail_fast_pole_count;
  ASSERT_GE(n, 2u);
  EXPECT_GE(covered(part.poles, n), 0.8f * sq.area);
  EXPECT_LT(covered(part.poles, n - 1), 0.8f * sq.area);
}

TEST(GeneratePoles, StopRules) {
  auto sq = square10();
  struct Case {
    PoleStopRules rules;
    std::size_t poles;
  };
  const Case cases[] = {
      // Looked at only after a pole was added: never fewer than two.
      {{{{1, 0.0f}, {1, 0.0f}, {1, 0.0f}}}, 2},
      {{{{3, 0.0f}, {64, 0.0f}, {64, 0.0f}}}, 3},
      // Among the rules that hold, the smallest count decides.
      {{{{64, 0.0f}, {5, 0.0f}, {4, 0.99f}}}, 5},
      {{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 9},
  };
  for (const auto& c : cases) {
    auto poles = generate_poles(sq, c.rules).value();
    EXPECT_EQ(poles.size(), c.poles) << "first count " << c.rules[0].first;
    EXPECT_EQ(poles[0], sq.poi);
  }
}

TEST(GeneratePolygonSurrogate, KeepsWhatItHoldsUnlessAskedForAnother) {
  auto sq = square10();
  ASSERT_TRUE(generate_polygon_surrogate(sq, system_config()));
  ASSERT_TRUE(sq.surrogate);
  EXPECT_EQ(sq.surrogate->poles.size(), 9u);

  // An equal configuration leaves the held surrogate untouched.
  sq.surrogate->fail_fast_pole_count = 777;
  const Circle* poles = sq.surrogate->poles.data();
  ASSERT_TRUE(generate_polygon_surrogate(sq, system_config()));
  EXPECT_EQ(sq.surrogate->fail_fast_pole_count, 777u);
  EXPECT_EQ(sq.surrogate->poles.data(), poles);

  // On error the polygon keeps what it held.
  auto bad = system_config();
  bad.fail_fast_pole_area_ratio = 2.0f;
  EXPECT_FALSE(generate_polygon_surrogate(sq, bad));
  EXPECT_EQ(sq.surrogate->fail_fast_pole_count, 777u);

  // Another configuration replaces it.
  auto other = system_config();
  other.fail_fast_pole_area_ratio = 0.0f;
  ASSERT_TRUE(generate_polygon_surrogate(sq, other));
  EXPECT_EQ(sq.surrogate->fail_fast_pole_count, 0u);
  EXPECT_EQ(sq.surrogate->config, other);

  // A NaN field never compares equal, so its surrogate is made again each time.
  auto nan_rule = system_config();
  nan_rule.pole_stop_rules[2].second = kNaN;
  ASSERT_TRUE(generate_polygon_surrogate(sq, nan_rule));
  sq.surrogate->fail_fast_pole_count = 777;
  ASSERT_TRUE(generate_polygon_surrogate(sq, nan_rule));
  EXPECT_NE(sq.surrogate->fail_fast_pole_count, 777u);
}

TEST(GeneratePoles, RulesThatNeverHoldStopAtTheThousandthPole) {
  auto sq = square10();
  const PoleStopRules never{{{5000, 0.0f}, {5000, 0.0f}, {5000, 0.0f}}};
  // A stand-in search with tiny poles: 1000 real searches take minutes.
  std::size_t searches = 0;
  auto tiny = [&](const SimplePolygon&, std::span<const Circle> existing) -> Result<Circle> {
    ++searches;
    return Circle{{0.001f * static_cast<float>(existing.size()), 0.0f}, 1e-6f};
  };
  auto r = guard_invariants([&] { return inner::generate_poles(sq, never, tiny); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant,
                                       "More than 1000 poles were generated, please check the SPSurrogateConfig"}));
  EXPECT_EQ(searches, kMaxPoles - 1);  // the poi is the first pole

  // A rule with a NaN coverage never holds either; the cap of 9 still does.
  const PoleStopRules nan_rule{{{2, std::numeric_limits<float>::quiet_NaN()}, {9, 0.0f}, {64, 0.0f}}};
  EXPECT_EQ(inner::generate_poles(sq, nan_rule, tiny).value().size(), 9u);
}

TEST(GeneratePolygonSurrogate, ErrorsOfTheSweepComeBackAsValues) {
  auto config = system_config();
  config.fail_fast_pier_count = 1;
  // Off its centroid, the sweep's rays end inside the square: a broken
  // invariant, returned and not thrown.
  auto off = new_simple_polygon({{-5, 5}, {5, 5}, {5, 15}, {-5, 15}}).value();
  auto r = generate_polygon_surrogate(off, config);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CollisionErrorKind::Invariant);
  EXPECT_EQ(r.error().message,
            "assertion failed: !shape.collides_with(&ray.start) && !shape.collides_with(&ray.end)");
  EXPECT_FALSE(off.surrogate);
  // Far from the origin no ray meets the square: a returned input error.
  auto far = new_simple_polygon({{100, 100}, {110, 100}, {110, 110}, {100, 110}}).value();
  EXPECT_EQ(new_sp_surrogate(far, config).error(), (CollisionError{CollisionErrorKind::Input, "no ray found"}));
}

}  // namespace
}  // namespace torvane::collision
