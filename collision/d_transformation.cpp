/*
 * Converts placements between the decomposed form and the 3x3 matrix, and prints the decomposed
 * form. The inner functions stop through fatal on a NaN, and the outer ones of the same name run
 * them under guard_invariants, which turns that into an error result. Composing and decomposing
 * agree on one convention: mirror first, then rotate, then translate.
 */
#include "collision/d_transformation.hpp"

#include <cmath>

#include <fmt/format.h>

#include "collision/f32_text.hpp"

namespace torvane::collision {
namespace {
constexpr float kDegreesPerRadian = 57.29578f;  // 180 / pi in single precision
}

namespace inner {

DTransformation new_d_transformation(float rotation, float tx, float ty) {
  if (std::isnan(rotation)) fatal("rotation is NaN");
  if (std::isnan(tx)) fatal("translation.0 is NaN");
  if (std::isnan(ty)) fatal("translation.1 is NaN");
  return DTransformation{false, rotation, {tx, ty}};
}

Transformation compose_d_transformation(const DTransformation& d) {
  float c = cosf(d.rotation);
  float s = sinf(d.rotation);
  auto [tx, ty] = d.translation;
  // An infinite rotation passes the NaN check in new_d_transformation, but its cosine and sine are
  // NaN, so it is caught here.
  if (std::isnan(c)) fatal("cos is NaN");
  if (std::isnan(s)) fatal("sin is NaN");
  if (std::isnan(tx)) fatal("tx is NaN");
  if (std::isnan(ty)) fatal("ty is NaN");
  // The mirror negates the second column only: with rotation 0 the point (x, y) goes to (x + tx,
  // -y + ty).
  if (d.reflected) return Transformation{{{{c, s, tx}, {s, -c, ty}, {0.0f, 0.0f, 1.0f}}}};
  return Transformation{{{{c, -s, tx}, {s, c, ty}, {0.0f, 0.0f, 1.0f}}}};
}

DTransformation decompose_transformation(const Transformation& t) {
  const auto& m = t.m;
  // The first column is (cos, sin) with or without the mirror, so the angle can be read before the
  // flag is known. atan2f answers within -pi to pi: a rotation of 3 pi / 2 comes back as about -pi
  // / 2.
  float rotation = atan2f(m[1][0], m[0][0]);
  if (std::isnan(rotation)) fatal("rotation is NaN");
  if (std::isnan(m[0][2])) fatal("translation.0 is NaN");
  if (std::isnan(m[1][2])) fatal("translation.1 is NaN");
  float a = m[0][0] * m[1][1];
  float b = m[1][0] * m[0][1];
  if (std::isnan(a) || std::isnan(b)) fatal("orientation product is NaN");
  // a < b means a negative determinant, which is a mirror. Reflected with rotation 0 gives a = -1
  // and b = 0, so true; unreflected gives a = 1, so false.
  return DTransformation{a < b, rotation, {m[0][2], m[1][2]}};
}

}  // namespace inner

Result<DTransformation> new_d_transformation(float rotation, float tx, float ty) {
  return guard_invariants([&] { return inner::new_d_transformation(rotation, tx, ty); });
}
Result<Transformation> compose_d_transformation(const DTransformation& d) {
  return guard_invariants([&] { return inner::compose_d_transformation(d); });
}
Result<DTransformation> decompose_transformation(const Transformation& t) {
  return guard_invariants([&] { return inner::decompose_transformation(t); });
}

std::string d_transformation_text(const DTransformation& d) {
  float degrees = d.rotation * kDegreesPerRadian;
  return fmt::format("reflected: {}, r: {:.3f}°, t: ({:.3f}, {:.3f})", d.reflected, degrees,
                     d.translation.first, d.translation.second);
}

std::string d_transformation_debug(const DTransformation& d) {
  return fmt::format("DTransformation {{ reflected: {}, rotation: {}, translation: ({}, {}) }}", d.reflected,
                     f32_debug(d.rotation), f32_debug(d.translation.first), f32_debug(d.translation.second));
}

}  // namespace torvane::collision
