// The strip-packing problem: the working state of one packing attempt (a
// layout of the strip's container, the copies of each item still to place,
// the strip as it is now), its moves, and the solutions it saves and restores.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/instance.hpp"
#include "collision/layout.hpp"

namespace torvane::collision {

struct SPPlacement {
  std::uint64_t item_idx = 0;
  DTransformation d_transf;  // applied to the item's centred collision shape
  friend bool operator==(const SPPlacement&, const SPPlacement&) = default;
};

// One owner at a time.
struct SPProblem {
  SPInstance instance;
  Layout layout;
  std::vector<std::uint64_t> remaining_demand;  // by item index
  Strip strip;  // its width is the width of layout's container
};

// Immutable once taken; shared as std::shared_ptr<const SPSolution>.
struct SPSolution {
  LayoutSnapshot layout_snapshot;
  Strip strip;
  std::chrono::steady_clock::time_point time_stamp;
};

// Entry points: input errors as Input; broken invariants ("item demand
// exhausted", "key is not valid anymore", "snapshot shares the container's
// static base", the engine's) as Invariant. A failing call changes nothing.
Result<SPProblem> new_sp_problem(const SPInstance& instance);
Result<PlacedItemKey> place_item_in_problem(SPProblem& problem, const SPPlacement& placement);
Result<SPPlacement> remove_item_from_problem(SPProblem& problem, PlacedItemKey key);
Result<void> change_strip_width(SPProblem& problem, float width);
// The width becomes the placed shapes' right-most x x 1.00001 plus the strip's offset.
Result<void> fit_strip(SPProblem& problem);
std::shared_ptr<const SPSolution> save_problem_solution(const SPProblem& problem);
Result<void> restore_problem_solution(SPProblem& problem, const SPSolution& solution);
float problem_density(const SPProblem& problem);
float solution_density(const SPSolution& solution);

}  // namespace torvane::collision
