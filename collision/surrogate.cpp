/*
 * Views the leading poles in place, without copying; the span lasts only while that vector does.
 */
#include "collision/surrogate.hpp"

#include <algorithm>

namespace torvane::collision {

std::span<const Circle> fail_fast_poles(const SPSurrogate& s) {
  // A count above the poles held yields them all.
  auto n = std::min<std::uint64_t>(s.fail_fast_pole_count, s.poles.size());
  return std::span<const Circle>(s.poles.data(), static_cast<std::size_t>(n));
}

}  // namespace torvane::collision
