/*
 * Keeps a problem's layout, strip and remaining demand in step while items are placed and removed,
 * the width changes and solutions are restored. A placement takes one from its item's demand and a
 * removal gives it back; a restore counts the demand afresh from the instance. Both ways of
 * changing the width end in set_strip_width, which replaces the layout's container along with the
 * strip.
 */
#include "collision/problem.hpp"

#include <utility>

namespace torvane::collision {
namespace {

// x_max x 1.00001 in single precision.
constexpr float kFitFactor = 1.00001f;

Result<void> set_strip_width(SPProblem& problem, float width) {
  if (!(width > 0.0f)) return input_error("strip width must be positive");
  // Work on a copy: if no container can be built for the new width, the problem keeps its old
  // strip and layout.
  Strip strip = problem.strip;
  strip.width = width;
  auto container = inner::container_from_strip(strip);
  if (!container) return torvane::unexpected<CollisionError>(std::move(container).error());
  inner::change_container(problem.layout, std::move(*container));
  problem.strip = std::move(strip);
  return {};
}

}  // namespace

Result<SPProblem> new_sp_problem(const SPInstance& instance) {
  return guard_invariants([&]() -> Result<SPProblem> {
    auto container = inner::container_from_strip(instance.strip);
    if (!container) return torvane::unexpected<CollisionError>(std::move(container).error());
    // Entries follow the order of instance.items, because the same index later selects both the
    // item and its demand.
    std::vector<std::uint64_t> demand;
    demand.reserve(instance.items.size());
    for (const auto& [item, d] : instance.items) demand.push_back(d);
    return SPProblem{instance, new_layout(std::move(*container)), std::move(demand), instance.strip};
  });
}

Result<PlacedItemKey> place_item_in_problem(SPProblem& problem, const SPPlacement& placement) {
  return guard_invariants([&] {
    if (placement.item_idx >= problem.instance.items.size()) fatal("item index out of range");
    std::uint64_t& left = problem.remaining_demand[placement.item_idx];
    if (left == 0) fatal("item demand exhausted");
    const PlacedItemKey key =
        inner::place_item(problem.layout, problem.instance.items[placement.item_idx].first, placement.d_transf);
    // Counted only once place_item has returned, so a failed placement uses up no demand.
    --left;
    return key;
  });
}

Result<SPPlacement> remove_item_from_problem(SPProblem& problem, PlacedItemKey key) {
  return guard_invariants([&] {
    PlacedItem removed = inner::remove_item(problem.layout, key);
    // This needs each item's id to equal its position in instance.items.
    ++problem.remaining_demand[removed.item->id];
    return SPPlacement{removed.item->id, removed.d_transf};
  });
}

Result<void> change_strip_width(SPProblem& problem, float width) {
  return guard_invariants([&] { return set_strip_width(problem, width); });
}

Result<void> fit_strip(SPProblem& problem) {
  return guard_invariants([&]() -> Result<void> {
    if (problem.layout.placed_items.empty()) return input_error("cannot fit an empty strip");
    bool first = true;
    float x_max = 0.0f;
    for (auto [key, placed] : problem.layout.placed_items) {
      const float x = placed.shape->bbox.x_max;
      // The first item sets x_max whatever its sign. In the total order a positive NaN ranks above
      // all numbers, so it would win here and set_strip_width would then refuse the width.
      if (first || f32_total_cmp(x, x_max) > 0) x_max = x;
      first = false;
    }
    const std::optional<float>& offset = problem.strip.modification.offset_distance;
    // The factor leaves a sliver beyond the rightmost item: x_max 100 with an offset of 0.5 gives
    // about 100.501.
    const float width = x_max * kFitFactor + (offset ? *offset : 0.0f);
    return set_strip_width(problem, width);
  });
}

std::shared_ptr<const SPSolution> save_problem_solution(const SPProblem& problem) {
  return std::make_shared<const SPSolution>(
      SPSolution{save_layout(problem.layout), problem.strip, std::chrono::steady_clock::now()});
}

Result<void> restore_problem_solution(SPProblem& problem, const SPSolution& solution) {
  return guard_invariants([&] {
    if (!inner::restore_layout(problem.layout, solution.layout_snapshot)) {
      // When the current layout does not accept the snapshot, a new one is built on the snapshot's
      // own container. It replaces the old layout only after the restore has succeeded.
      Layout rebuilt = new_layout(solution.layout_snapshot.container);
      if (!inner::restore_layout(rebuilt, solution.layout_snapshot))
        fatal("snapshot shares the container's static base");
      problem.layout = std::move(rebuilt);
    }
    problem.strip = solution.strip;
    // Start from the full demand and subtract what the restored layout holds: a demand of 3 with
    // two placed leaves 1, whatever the count was before.
    for (std::size_t i = 0; i < problem.remaining_demand.size(); ++i)
      problem.remaining_demand[i] = problem.instance.items[i].second;
    for (auto [key, placed] : problem.layout.placed_items) {
      std::uint64_t& left = problem.remaining_demand[placed.item->id];
      // Checked before the decrement, as an unsigned 0 would wrap to a huge demand.
      if (left == 0) fatal("item demand exhausted");
      --left;
    }
  });
}

float problem_density(const SPProblem& problem) { return layout_density(problem.layout); }
float solution_density(const SPSolution& solution) { return snapshot_density(solution.layout_snapshot); }

}  // namespace torvane::collision
