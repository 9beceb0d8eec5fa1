// The fail-fast surrogate of a simple polygon: disjoint inner circles
// (poles), inner segments (piers) and the convex hull as positions in the
// polygon's point list, with the configuration it was generated with.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "collision/primitives.hpp"

namespace torvane::collision {

struct SPSurrogateConfig {
  // (pole count, coverage) pairs that stop pole generation.
  std::array<std::pair<std::uint64_t, float>, 3> pole_stop_rules{};
  std::uint64_t fail_fast_pier_count = 0;
  float fail_fast_pole_area_ratio = 0.0f;  // 0.0 to 1.0
  // Floats compare with ==, so a NaN field never compares equal.
  friend bool operator==(const SPSurrogateConfig&, const SPSurrogateConfig&) = default;
};

struct SPSurrogate {
  std::vector<Circle> poles;  // in order of generation; poles[0] is the polygon's poi
  std::vector<Edge> piers;    // in order of choice
  std::vector<std::uint64_t> hull_indices;
  SPSurrogateConfig config;
  std::uint64_t fail_fast_pole_count = 0;
  float hull_area = 0.0f;
  // Whether hull_indices are mirrored (reversed, k -> n - 1 - k) relative to
  // the polygon the surrogate was generated for; false when generated.
  bool hull_reversed = false;
};

// The first fail_fast_pole_count poles.
std::span<const Circle> fail_fast_poles(const SPSurrogate& s);

}  // namespace torvane::collision
