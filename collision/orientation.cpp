/*
 * Brings rotation angles and mirror axes into a normal form: finite, reduced to one period, sorted
 * and without duplicates. For an orientation set the rotations are normalized first, then the
 * axes, and from both come the rotations of the mirrored shape, normalized in turn.
 */
#include "collision/orientation.hpp"

#include <algorithm>
#include <cmath>

#include "collision/primitives.hpp"

namespace torvane::collision {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Into [0, period): the second fmod turns a sum that rounds up to the
// period itself into 0.
float reduce_angle(float a, float period) {
  // fmod keeps the sign of a, so a negative remainder is lifted by one period: with 6.2831855,
  // -1.5707964 becomes about 4.712389.
  float r = std::fmod(a, period);
  if (r < 0.0f) r = r + period;
  return std::fmod(r, period);
}

bool all_finite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Ascending in the total order (-0 before +0), each value equal (==) to the
// one kept before it dropped.
void sort_distinct(std::vector<float>& values) {
  // Plain < would treat -0 and +0 as equal and leave open which comes first, and so which one is
  // kept.
  std::sort(values.begin(), values.end(), [](float a, float b) { return f32_total_cmp(a, b) < 0; });
  auto last = std::unique(values.begin(), values.end(), [](float kept, float v) { return v == kept; });
  values.erase(last, values.end());
}

}  // namespace

Result<RotationSet> normalize_rotation_set(std::vector<float> angles) {
  if (angles.size() > kOrientationCountLimit) return input_error("rotation angle list exceeds the count limit");
  if (!all_finite(angles)) return input_error("rotations must be finite");
  for (float& a : angles) a = reduce_angle(a, kTwoPi);
  sort_distinct(angles);
  // The list 0, 6.2831855 reduces to a single 0 and so becomes Fixed, as does an empty list.
  if (angles.empty() || (angles.size() == 1 && angles[0] == 0.0f)) return RotationSet::fixed();
  return RotationSet::discrete(std::move(angles));
}

Result<OrientationSet> normalize_orientation_set(RotationSet rotations, const std::vector<float>& axes) {
  if (axes.size() > kOrientationCountLimit) return input_error("reflection axis list exceeds the count limit");
  if (rotations.kind == RotationKind::Discrete) {
    auto normal = normalize_rotation_set(std::move(rotations.angles));
    if (!normal) return torvane::unexpected<CollisionError>(std::move(normal).error());
    rotations = std::move(*normal);
  } else {
    rotations.angles.clear();
  }
  if (!all_finite(axes)) return input_error("reflection axes must be finite");
  if (axes.empty()) return OrientationSet{std::move(rotations), std::nullopt};

  std::vector<float> normal_axes = axes;
  // Axes half a turn apart are the same line, hence the period of pi.
  for (float& a : normal_axes) a = reduce_angle(a, kPi);
  sort_distinct(normal_axes);
  std::size_t m = normal_axes.size();

  RotationSet mirrored;
  switch (rotations.kind) {
    case RotationKind::Continuous:
      mirrored = RotationSet::continuous();
      break;
    case RotationKind::Fixed: {
      std::vector<float> doubled;
      doubled.reserve(m);
      // Mirroring across an axis at angle a equals a flip across the x axis followed by a turn of
      // 2a.
      for (float a : normal_axes) doubled.push_back(2.0f * a);
      auto r = normalize_rotation_set(std::move(doubled));
      if (!r) return torvane::unexpected<CollisionError>(std::move(r).error());
      mirrored = std::move(*r);
      break;
    }
    case RotationKind::Discrete: {
      // m is at least 1, as empty axes returned earlier, and dividing by it avoids an overflow in
      // m * k.
      std::size_t k = rotations.angles.size();
      // Tested before the list is built, so the list never passes the limit.
      if (k > kOrientationCountLimit / m)
        return input_error("reflected orientation expansion exceeds the count limit");
      std::vector<float> expanded;
      expanded.reserve(m * k);
      // Axes 0 and 1.5707964 with rotations 0 and 3.1415927 give four sums, which normalize to
      // just 0 and 3.1415927.
      for (float a : normal_axes)
        for (float r : rotations.angles) expanded.push_back(2.0f * a + r);
      auto r = normalize_rotation_set(std::move(expanded));
      if (!r) return torvane::unexpected<CollisionError>(std::move(r).error());
      mirrored = std::move(*r);
      break;
    }
  }
  return OrientationSet{std::move(rotations), std::move(mirrored)};
}

}  // namespace torvane::collision
