/*
 * Builds, multiplies, inverts and applies 3x3 float matrices that act on column vectors, so the
 * right-hand factor of a product acts first. The work is done in namespace inner, where a NaN ends
 * in fatal. The functions after that namespace run their inner namesakes under guard_invariants,
 * which turns such a failure into an error Result. Inputs are tested before use, so that the
 * message names the argument, and computed matrices and points are tested before they are
 * returned.
 */
#include "collision/transformation.hpp"

#include <cmath>

namespace torvane::collision {
namespace {

// Callers unpack this by position as [c, s], so the cosine must stay first.
struct CosSin {
  float c;
  float s;
};

// A NaN or infinite angle makes both values NaN, so the cosine's message is the one reported.
CosSin checked_cos_sin(float angle) {
  float c = cosf(angle);
  float s = sinf(angle);
  if (std::isnan(c)) fatal("cos is NaN");
  if (std::isnan(s)) fatal("sin is NaN");
  return {c, s};
}

void check_translation(float tx, float ty) {
  if (std::isnan(tx)) fatal("tx is NaN");
  if (std::isnan(ty)) fatal("ty is NaN");
}

// NaN propagates through every product and sum, so testing the entries
// afterwards catches a NaN formed anywhere on the way.
void check_entries(const Transformation& t) {
  for (const auto& row : t.m)
    for (float v : row)
      if (std::isnan(v)) fatal("transformation matrix entry is NaN");
}

}  // namespace

namespace inner {

Transformation rotation_transformation(float angle) {
  auto [c, s] = checked_cos_sin(angle);
  return Transformation{{{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}}};
}

// Writes down the product of a translation and a rotation directly. The angle is checked first, so
// its message wins when tx or ty is NaN too.
Transformation rotation_translation_transformation(float angle, float tx, float ty) {
  auto [c, s] = checked_cos_sin(angle);
  check_translation(tx, ty);
  return Transformation{{{{c, -s, tx}, {s, c, ty}, {0.0f, 0.0f, 1.0f}}}};
}

// b acts on a point before a does. The result goes into a separate matrix, so a and b may be the
// same object.
Transformation matrix_product(const Transformation& a, const Transformation& b) {
  Transformation r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  check_entries(r);
  return r;
}

// The new rotation is the left factor, so it also turns the translation t holds: a move by (1, 0)
// followed by a quarter turn moves the origin to (0, 1).
Transformation rotate_transformation(Transformation t, float angle) {
  return matrix_product(rotation_transformation(angle), t);
}

Transformation translate_transformation(Transformation t, float tx, float ty) {
  // Without this check a NaN would still be caught in the product, but under the general matrix
  // entry message.
  check_translation(tx, ty);
  Transformation move{{{{1.0f, 0.0f, tx}, {0.0f, 1.0f, ty}, {0.0f, 0.0f, 1.0f}}}};
  return matrix_product(move, t);
}

Transformation then_transformation(Transformation t, const Transformation& u) { return matrix_product(u, t); }

Transformation invert_transformation(Transformation t) {
  const auto& m = t.m;
  // The determinant, about 1 for a rotation with a translation and about -1 once a mirror is
  // included.
  float d = m[0][0] * m[1][1] * m[2][2] + m[0][1] * m[1][2] * m[2][0] + m[0][2] * m[1][0] * m[2][1] -
            m[0][2] * m[1][1] * m[2][0] - m[0][1] * m[1][0] * m[2][2] - m[0][0] * m[1][2] * m[2][1];
  Transformation r;
  // Each entry is a cofactor, taken with rows and columns swapped, over d. For a translation by
  // (5, 0), d is 1 and the last entry of this row is (0 * 0 - 5 * 1) / 1 = -5.
  r.m[0] = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d};
  r.m[1] = {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d};
  r.m[2] = {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d};
  check_entries(r);
  return r;
}

Point transform_point(const Transformation& t, Point p) {
  const auto& m = t.m;
  // The third row is not read and nothing is divided by it, which relies on that row being (0, 0,
  // 1).
  Point r{(m[0][0] * p.x + m[0][1] * p.y) + m[0][2], (m[1][0] * p.x + m[1][1] * p.y) + m[1][2]};
  if (std::isnan(r.x) || std::isnan(r.y)) fatal("transformed point is NaN");
  return r;
}

void transform_edge(Edge& e, const Transformation& t) {
  // The inner:: prefix is needed even here: argument-dependent lookup would also find the outer
  // transform_point, whose parameters are the same, and the call would be ambiguous.
  e.start = inner::transform_point(t, e.start);
  e.end = inner::transform_point(t, e.end);
}

bool reverses_orientation(const Transformation& t) {
  float a = t.m[0][0] * t.m[1][1];
  float b = t.m[0][1] * t.m[1][0];
  // A comparison with NaN is false and would pass for "no mirror", hence the test first.
  if (std::isnan(a) || std::isnan(b)) fatal("orientation product is NaN");
  // The sign of the 2x2 determinant without a subtraction: a mirror in y has a = -1 and b = 0,
  // giving true.
  return a < b;
}

}  // namespace inner

Result<Transformation> rotation_transformation(float angle) {
  // Without inner:: the call would resolve to this function itself and recurse; the same holds for
  // the wrappers below.
  return guard_invariants([&] { return inner::rotation_transformation(angle); });
}
Result<Transformation> rotation_translation_transformation(float angle, float tx, float ty) {
  return guard_invariants([&] { return inner::rotation_translation_transformation(angle, tx, ty); });
}
Result<Transformation> rotate_transformation(Transformation t, float angle) {
  return guard_invariants([&] { return inner::rotate_transformation(t, angle); });
}
Result<Transformation> translate_transformation(Transformation t, float tx, float ty) {
  return guard_invariants([&] { return inner::translate_transformation(t, tx, ty); });
}
Result<Transformation> then_transformation(Transformation t, const Transformation& u) {
  return guard_invariants([&] { return inner::then_transformation(t, u); });
}
Result<Transformation> invert_transformation(Transformation t) {
  return guard_invariants([&] { return inner::invert_transformation(t); });
}
Result<Point> transform_point(const Transformation& t, Point p) {
  return guard_invariants([&] { return inner::transform_point(t, p); });
}
Result<void> transform_edge(Edge& e, const Transformation& t) {
  return guard_invariants([&] { inner::transform_edge(e, t); });
}
Result<bool> reverses_orientation(const Transformation& t) {
  return guard_invariants([&] { return inner::reverses_orientation(t); });
}

}  // namespace torvane::collision
