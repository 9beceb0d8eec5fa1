// The decomposed form of a placement that layouts and solutions keep: a
// mirror flag (y -> -y first), a rotation in radians and a translation, with
// its conversions to and from the matrix form and its two text forms.
#pragma once

#include <string>
#include <utility>

#include "collision/transformation.hpp"

namespace torvane::collision {

struct DTransformation {
  bool reflected = false;
  float rotation = 0.0f;                             // never NaN
  std::pair<float, float> translation{0.0f, 0.0f};  // never NaN
  friend bool operator==(const DTransformation&, const DTransformation&) = default;
};

// Entry points: a NaN comes back as an Invariant error with its message.
Result<DTransformation> new_d_transformation(float rotation, float tx, float ty);
Result<Transformation> compose_d_transformation(const DTransformation& d);
Result<DTransformation> decompose_transformation(const Transformation& t);

namespace inner {
DTransformation new_d_transformation(float rotation, float tx, float ty);
Transformation compose_d_transformation(const DTransformation& d);
DTransformation decompose_transformation(const Transformation& t);
}  // namespace inner

// "reflected: false, r: 90.000°, t: (10.000, 20.000)".
std::string d_transformation_text(const DTransformation& d);
// "DTransformation { reflected: false, rotation: 1.5707964, translation: (10.0, 20.0) }".
std::string d_transformation_debug(const DTransformation& d);

}  // namespace torvane::collision
