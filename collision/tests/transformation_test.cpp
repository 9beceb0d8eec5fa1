/*
 * Tests the matrix form of a placement together with its conversion from and to DTransformation.
 * Most cases build a matrix, send a point or two through it and compare with coordinates worked
 * out by hand. The conversions are also run there and back, and a last group feeds in NaN and
 * infinity to pin down which message each entry point returns.
 */
#include "collision/transformation.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "collision/d_transformation.hpp"

namespace torvane::collision {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// kPi is rounded, so the cosine of kPi / 2 is a tiny nonzero number and rotated coordinates cannot
// be compared exactly.
constexpr float kTol = 1e-6f;

Point apply(const Transformation& t, Point p) { return transform_point(t, p).value(); }

void expect_near(Point got, Point want) {
  EXPECT_NEAR(got.x, want.x, kTol) << "x";
  EXPECT_NEAR(got.y, want.y, kTol) << "y";
}

TEST(DTransformation, TextForms) {
  auto d = new_d_transformation(kPi / 2, 10, 20).value();
  EXPECT_FALSE(d.reflected);
  EXPECT_EQ(d_transformation_text(d), "reflected: false, r: 90.000°, t: (10.000, 20.000)");
  EXPECT_EQ(d_transformation_debug(d),
            "DTransformation { reflected: false, rotation: 1.5707964, translation: (10.0, 20.0) }");
  d.reflected = true;
  // Picks values the debug text must treat differently: a small negative number stays in decimal
  // form, while 1e16 switches to an exponent and carries no ".0".
  d.translation = {-0.0005f, 1e16f};
  EXPECT_EQ(d_transformation_debug(d),
            "DTransformation { reflected: true, rotation: 1.5707964, translation: (-0.0005, 1e16) }");
}

TEST(DTransformation, ReflectedCompose) {
  // With no rotation the reflection alone remains, and it flips the sign of y.
  DTransformation d{true, 0.0f, {0.0f, 0.0f}};
  expect_near(apply(compose_d_transformation(d).value(), {1, 2}), {1, -2});
  // The mirror acts before the rotation: (0, 1) becomes (0, -1), and the quarter turn takes that
  // to (1, 0).
  d.rotation = kPi / 2;  // mirror across the line y = x
  auto t = compose_d_transformation(d).value();
  expect_near(apply(t, {1, 0}), {0, 1});
  expect_near(apply(t, {0, 1}), {1, 0});
  EXPECT_TRUE(reverses_orientation(t).value());
  EXPECT_FALSE(reverses_orientation(compose_d_transformation({false, 1.0f, {3, 4}}).value()).value());
}

TEST(DTransformation, DecomposeRoundTrip) {
  // A matrix holds only the cosine and sine, so full turns are lost: 270 degrees comes back as
  // -90.
  DTransformation d{false, 3 * kPi / 2, {7.5f, -2.0f}};
  auto back = decompose_transformation(compose_d_transformation(d).value()).value();
  EXPECT_NEAR(back.rotation, -kPi / 2, kTol);
  EXPECT_EQ(back.translation, d.translation);
  EXPECT_FALSE(back.reflected);
  d.reflected = true;
  d.rotation = 0.25f;
  back = decompose_transformation(compose_d_transformation(d).value()).value();
  EXPECT_TRUE(back.reflected);
  EXPECT_NEAR(back.rotation, 0.25f, kTol);
  EXPECT_EQ(back.translation, d.translation);
}

TEST(Transformation, ProductsAct) {
  auto rot = rotation_transformation(kPi / 2).value();
  auto move = translate_transformation(Transformation{}, 5, 0).value();
  // Turning first takes (1, 0) to (0, 1) and the move gives (5, 1). In the other order the point
  // moves to (6, 0) and is turned to (0, 6).
  expect_near(apply(then_transformation(rot, move).value(), {1, 0}), {5, 1});
  expect_near(apply(then_transformation(move, rot).value(), {1, 0}), {0, 6});
  // The rotation acts about the origin after the translation.
  auto t = rotate_transformation(translate_transformation(Transformation{}, 1, 0).value(), kPi / 2).value();
  expect_near(apply(t, {0, 0}), {0, 1});
  // The single call equals turning and then moving: (1, 0) goes to (0, 1), then to (3, 5).
  auto rt = rotation_translation_transformation(kPi / 2, 3, 4).value();
  expect_near(apply(rt, {1, 0}), {3, 5});
}

TEST(Transformation, InvertRoundTrip) {
  // A mirrored placement is used so that the inverse is tried with a negative determinant, about
  // -1.
  auto t = compose_d_transformation({true, 0.7f, {12.5f, -3.25f}}).value();
  auto inv = invert_transformation(t).value();
  expect_near(apply(inv, apply(t, {0, 0})), {0, 0});
  expect_near(apply(inv, apply(t, {3, -8})), {3, -8});
  // Determinant 0: the zero matrix gives 0/0 entries, a broken invariant.
  Transformation zero{{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}};
  auto bad = invert_transformation(zero);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CollisionErrorKind::Invariant);
}

TEST(Transformation, NaNMessages) {
  struct Case {
    Result<DTransformation> r;
    const char* message;
  };
  // The messages also fix the order of the checks: with all three arguments NaN, the rotation is
  // the one reported.
  const Case dcases[] = {
      {new_d_transformation(kNaN, 0, 0), "rotation is NaN"},
      {new_d_transformation(kNaN, kNaN, kNaN), "rotation is NaN"},
      {new_d_transformation(0, kNaN, 0), "translation.0 is NaN"},
      {new_d_transformation(0, 0, kNaN), "translation.1 is NaN"},
      {decompose_transformation({{{{kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}), "rotation is NaN"},
      {decompose_transformation({{{{1, 0, kNaN}, {0, 1, 0}, {0, 0, 1}}}}), "translation.0 is NaN"},
  };
  for (const auto& c : dcases) {
    ASSERT_FALSE(c.r);
    EXPECT_EQ(c.r.error(), (CollisionError{CollisionErrorKind::Invariant, c.message}));
  }
  float inf = std::numeric_limits<float>::infinity();
  struct TCase {
    Result<Transformation> r;
    const char* message;
  };
  // The cosine of an infinite angle is NaN, so infinity fails with the same message as a NaN
  // angle.
  const TCase tcases[] = {
      {compose_d_transformation({false, inf, {0, 0}}), "cos is NaN"},
      {compose_d_transformation({false, 0, {kNaN, 0}}), "tx is NaN"},
      {compose_d_transformation({false, 0, {0, kNaN}}), "ty is NaN"},
      {rotation_transformation(kNaN), "cos is NaN"},
      {rotation_translation_transformation(0, 1, kNaN), "ty is NaN"},
      {translate_transformation(Transformation{}, kNaN, 0), "tx is NaN"},
      {rotate_transformation(Transformation{}, -inf), "cos is NaN"},
  };
  for (const auto& c : tcases) {
    ASSERT_FALSE(c.r);
    EXPECT_EQ(c.r.error(), (CollisionError{CollisionErrorKind::Invariant, c.message}));
  }
  EXPECT_THROW(inner::new_d_transformation(kNaN, 0, 0), InvariantError);
  // A NaN formed by the arithmetic itself: inf - inf.
  Transformation far{{{{1, 0, inf}, {0, 1, 0}, {0, 0, 1}}}};
  Transformation back{{{{1, 0, -inf}, {0, 1, 0}, {0, 0, 1}}}};
  // Infinity by itself is accepted: x is 1 + 0 + inf, which is inf and not NaN.
  EXPECT_EQ(transform_point(far, {1, 2}).value(), (Point{inf, 2}));
  EXPECT_EQ(transform_point(far, {-inf, 0}).error(),
            (CollisionError{CollisionErrorKind::Invariant, "transformed point is NaN"}));
  // The product is back x far. Its first entry already contains -inf * 0, which is NaN, and the
  // translation entry adds inf and -inf.
  EXPECT_EQ(then_transformation(far, back).error(),
            (CollisionError{CollisionErrorKind::Invariant, "transformation matrix entry is NaN"}));
}

}  // namespace
}  // namespace torvane::collision
