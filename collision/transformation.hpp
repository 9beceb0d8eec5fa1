// The 3x3 matrix form of a placement (mirror, rotation, translation) that
// shapes, edges and points are multiplied with, and its products, inverse
// and application. No entry of a matrix is ever NaN.
#pragma once

#include <array>

#include "collision/primitives.hpp"

namespace torvane::collision {

struct Transformation {
  // Row-major; the matrices built here all end in the row (0, 0, 1).
  std::array<std::array<float, 3>, 3> m{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
  friend bool operator==(const Transformation&, const Transformation&) = default;
};

// Entry points: a NaN input or result comes back as an Invariant error.
Result<Transformation> rotation_transformation(float angle);
Result<Transformation> rotation_translation_transformation(float angle, float tx, float ty);
// The rotation about the origin, applied after t.
Result<Transformation> rotate_transformation(Transformation t, float angle);
// The translation, applied after t.
Result<Transformation> translate_transformation(Transformation t, float tx, float ty);
// Applies t, then u.
Result<Transformation> then_transformation(Transformation t, const Transformation& u);
Result<Transformation> invert_transformation(Transformation t);
Result<Point> transform_point(const Transformation& t, Point p);
Result<void> transform_edge(Edge& e, const Transformation& t);
// m00 m11 < m01 m10: a mirror, after which point order must be reversed.
Result<bool> reverses_orientation(const Transformation& t);

namespace inner {
Transformation rotation_transformation(float angle);
Transformation rotation_translation_transformation(float angle, float tx, float ty);
Transformation rotate_transformation(Transformation t, float angle);
Transformation translate_transformation(Transformation t, float tx, float ty);
Transformation then_transformation(Transformation t, const Transformation& u);
Transformation invert_transformation(Transformation t);
Point transform_point(const Transformation& t, Point p);
void transform_edge(Edge& e, const Transformation& t);
bool reverses_orientation(const Transformation& t);
// The full product a x b; fatal when an entry comes out NaN.
Transformation matrix_product(const Transformation& a, const Transformation& b);
}  // namespace inner

}  // namespace torvane::collision
