#include "collision/orientation.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string error_of(const Result<OrientationSet>& r) { return r ? "(no error)" : r.error().message; }

TEST(NormalizeRotationSet, Table) {
  struct Case {
    std::vector<float> in;
    RotationSet want;
  };
  const Case cases[] = {
      {{}, RotationSet::fixed()},
      {{0.0f}, RotationSet::fixed()},
      {{-0.0f}, RotationSet::fixed()},
      {{-kPi / 2}, RotationSet::discrete({4.712389f})},
      {{0.0f, 2 * kPi}, RotationSet::fixed()},  // 2pi reduces to 0, the duplicate goes
      {{kPi, 0.0f, kPi}, RotationSet::discrete({0.0f, kPi})},
  };
  for (const auto& c : cases) {
    auto r = normalize_rotation_set(c.in);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.want) << "input of " << c.in.size() << " angles, first " << (c.in.empty() ? 0 : c.in[0]);
  }
  // Every kept angle lies in [0, 2pi): a value just under 0 rounds up to 2pi
  // on adding it, and the second reduction makes it 0.
  auto tiny = normalize_rotation_set({-1e-9f, 1.0f}).value();
  ASSERT_EQ(tiny.kind, RotationKind::Discrete);
  for (float a : tiny.angles) {
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 2 * kPi);
  }
}

TEST(NormalizeRotationSet, Errors) {
  EXPECT_EQ(normalize_rotation_set({1.0f, kNaN}).error().message, "rotations must be finite");
  EXPECT_EQ(normalize_rotation_set({std::numeric_limits<float>::infinity()}).error().message,
            "rotations must be finite");
  std::vector<float> many(kOrientationCountLimit + 1, kNaN);
  EXPECT_EQ(normalize_rotation_set(many).error().message, "rotation angle list exceeds the count limit");
  many.pop_back();
  std::fill(many.begin(), many.end(), 1.0f);
  EXPECT_EQ(normalize_rotation_set(many).value(), RotationSet::discrete({1.0f}));
}

TEST(NormalizeOrientationSet, Reflections) {
  // Mirror across the x axis itself: the mirrored copy needs no turn.
  auto x_axis = normalize_orientation_set(RotationSet::fixed(), {0.0f}).value();
  EXPECT_EQ(x_axis.rotations, RotationSet::fixed());
  EXPECT_EQ(x_axis.reflected_rotations, RotationSet::fixed());
  // Across the y axis: mirror across x, then half a turn.
  auto y_axis = normalize_orientation_set(RotationSet::fixed(), {kPi / 2}).value();
  EXPECT_EQ(y_axis.reflected_rotations, RotationSet::discrete({kPi}));
  // Axes matter modulo pi: {0, pi} is the one axis 0.
  EXPECT_EQ(normalize_orientation_set(RotationSet::fixed(), {0.0f, kPi}).value().reflected_rotations,
            RotationSet::fixed());
  // -pi/4 becomes 3pi/4, so the mirrored rotation is 3pi/2.
  EXPECT_EQ(normalize_orientation_set(RotationSet::fixed(), {-kPi / 4}).value().reflected_rotations,
            RotationSet::discrete({2.0f * std::fmod(-kPi / 4 + kPi, kPi)}));

  // Discrete rotations expand as 2a + r, axes outer, then normalised.
  auto both = normalize_orientation_set(RotationSet::discrete({kPi, 0.0f}), {kPi / 2}).value();
  EXPECT_EQ(both.rotations, RotationSet::discrete({0.0f, kPi}));
  EXPECT_EQ(both.reflected_rotations, RotationSet::discrete({0.0f, kPi}));
  // A raw Discrete list may come back Fixed.
  EXPECT_EQ(normalize_orientation_set(RotationSet::discrete({2 * kPi}), {}).value(),
            (OrientationSet{RotationSet::fixed(), std::nullopt}));

  // Continuous stays Continuous for the mirror, but the axes are still checked.
  auto free_turn = normalize_orientation_set(RotationSet::continuous(), {0.3f, 2.0f}).value();
  EXPECT_EQ(free_turn.rotations, RotationSet::continuous());
  EXPECT_EQ(free_turn.reflected_rotations, RotationSet::continuous());
  EXPECT_EQ(error_of(normalize_orientation_set(RotationSet::continuous(), {kNaN})),
            "reflection axes must be finite");

  // No axes: no mirrored placement, whatever the rotations.
  for (const RotationSet& r : {RotationSet::fixed(), RotationSet::continuous(), RotationSet::discrete({1.0f})})
    EXPECT_FALSE(normalize_orientation_set(r, {}).value().reflected_rotations.has_value());
}

TEST(NormalizeOrientationSet, CountLimitsAndCheckOrder) {
  std::vector<float> axes, angles;
  for (int i = 0; i < 256; ++i) axes.push_back(static_cast<float>(i) * (kPi / 256));
  for (int i = 0; i < 256; ++i) angles.push_back(static_cast<float>(i) * (2 * kPi / 256));
  auto full = normalize_orientation_set(RotationSet::discrete(angles), axes);
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_EQ(full->reflected_rotations->kind, RotationKind::Discrete);
  EXPECT_LE(full->reflected_rotations->angles.size(), kOrientationCountLimit);

  angles.push_back(0.01f);
  EXPECT_EQ(error_of(normalize_orientation_set(RotationSet::discrete(angles), axes)),
            "reflected orientation expansion exceeds the count limit");

  // Doubly wrong inputs: the axis count first, then the rotation list, then
  // the axes' finiteness.
  std::vector<float> too_long(kOrientationCountLimit + 1, 1.0f);
  EXPECT_EQ(error_of(normalize_orientation_set(RotationSet::discrete({kNaN}), too_long)),
            "reflection axis list exceeds the count limit");
  EXPECT_EQ(error_of(normalize_orientation_set(RotationSet::discrete(too_long), {kNaN})),
            "rotation angle list exceeds the count limit");
  EXPECT_EQ(error_of(normalize_orientation_set(RotationSet::discrete({kNaN}), {kNaN})),
            "rotations must be finite");
  // Errors are the caller's: Input, not Invariant.
  EXPECT_EQ(normalize_orientation_set(RotationSet::fixed(), {kNaN}).error().kind, CollisionErrorKind::Input);
}

}  // namespace
}  // namespace torvane::collision
