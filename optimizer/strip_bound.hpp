// A strip width below which no layout of the instance exists: the items'
// area over the strip height, and the widest item that cannot turn to lie
// narrower. The phases stop shrinking there.
#pragma once

#include "collision/problem.hpp"

namespace torvane::optimizer {

// +inf when some item fits the strip's height at none of its allowed angles.
// Entry point: broken invariants come back as Invariant errors.
collision::Result<float> strip_width_lower_bound(const collision::SPProblem& problem);

namespace inner {
float strip_width_lower_bound(const collision::SPProblem& problem);
}  // namespace inner

}  // namespace torvane::optimizer
