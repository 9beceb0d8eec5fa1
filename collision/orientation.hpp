// The orientations an item may take: the rotations of its shape as it is and,
// when it may be mirrored, the rotations of its copy mirrored across the x
// axis. Checks the angle lists against their count limits and normalises them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "collision/fatal.hpp"

namespace torvane::collision {

// Every list of angles, given or computed, holds at most this many entries.
inline constexpr std::size_t kOrientationCountLimit = 65536;

enum class RotationKind {
  Fixed,       // only the rotation 0: the shape keeps its own orientation
  Continuous,  // any rotation angle
  Discrete,    // one of the listed angles
};

struct RotationSet {
  RotationKind kind = RotationKind::Fixed;
  // Discrete only: radians, ascending, distinct, each in [0, 2pi) in single
  // precision; a normalised set never holds {0} alone (that is Fixed).
  std::vector<float> angles;

  static RotationSet fixed() { return {}; }
  static RotationSet continuous() { return {RotationKind::Continuous, {}}; }
  static RotationSet discrete(std::vector<float> angles) { return {RotationKind::Discrete, std::move(angles)}; }
  friend bool operator==(const RotationSet&, const RotationSet&) = default;
};

struct OrientationSet {
  RotationSet rotations;  // for the shape as it is
  // For the shape mirrored across the x axis (a DTransformation with
  // reflected set); absent when the item may not be mirrored.
  std::optional<RotationSet> reflected_rotations;
  friend bool operator==(const OrientationSet&, const OrientationSet&) = default;
};

// Errors are Input errors with their message; nothing here is fatal.
Result<RotationSet> normalize_rotation_set(std::vector<float> angles);
// rotations may hold a raw Discrete list; axes are reflection axis angles in
// radians. A mirror across the axis a followed by the rotation r equals the
// mirror across the x axis followed by r + 2a.
Result<OrientationSet> normalize_orientation_set(RotationSet rotations, const std::vector<float>& axes);

}  // namespace torvane::collision
