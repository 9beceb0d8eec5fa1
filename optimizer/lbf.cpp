/*
 * Builds the first layout copy by copy, with a retry loop around each copy: search, place if the
 * best sample is clear, otherwise widen the strip and search again. The layout, strip width and
 * remaining demand all live in `problem_`, which each step changes in place, so `place_all` is
 * meant to run once before `take_problem` moves the result out. Two kinds of failure stay apart:
 * engine errors in the outer result, a copy without a place in the inner one.
 */
#include "optimizer/lbf.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <chrono>

#include "collision/log.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/search.hpp"

namespace torvane::optimizer {

// Pins the exact float, since the factor is multiplied in again at each widening and another
// rounding would change the widths that follow.
static_assert(std::bit_cast<std::uint32_t>(kLbfWidening) == 0x3F99999Au);

std::string construction_error_message(const ConstructionError& e) {
  return fmt::format("could not construct an initial placement for item {}", e.item_idx);
}

std::vector<std::size_t> construction_order(const collision::SPProblem& problem) {
  std::vector<std::size_t> order;
  // Copies of one item stay together: item order 2, 0 with demands 3 and 1 gives 2, 2, 2, 0. An
  // item without remaining demand adds nothing.
  for (const std::size_t idx : constructive_item_order(problem.instance))
    order.insert(order.end(), problem.remaining_demand[idx], idx);
  return order;
}

collision::Result<LbfStart> LbfStart::create(const collision::SPInstance& instance, base::Xoshiro256pp& rng,
                                             SamplingBudget sampling) {
  auto problem = collision::new_sp_problem(instance);
  if (!problem) return torvane::unexpected(problem.error());
  return LbfStart(std::move(*problem), rng, sampling);
}

collision::Result<ConstructionOutcome> LbfStart::place_all() {
  // Engine results are passed on as they are; the guard turns the optimizer's own
  // broken invariants into values.
  return collision::guard_invariants([&] { return place_all_inner(); });
}

collision::Result<ConstructionOutcome> LbfStart::place_all_inner() {
  const base::SteadyInstant start = base::steady_now();
  const std::vector<std::size_t> order = construction_order(problem_);
  COLLISION_LOG(collision::LogLevel::Debug, kLbfLogTarget, "[CONSTR] placing items in order: [{}]",
                fmt::join(order, ", "));

  // The widest strip allowed is twice the summed diameters of all copies: three of diameter 10 and
  // one of 20 give 100. It bounds the widening, so the retry loop below ends.
  float limit = 0.0f;
  for (const auto& [item, demand] : problem_.instance.items)
    limit += static_cast<float>(demand) * item->collision_shape->diameter;
  limit *= 2.0f;
  const std::uint64_t total = collision::total_item_demand(problem_.instance);

  std::uint64_t placed = 0;
  for (const std::size_t idx : order) {
    const collision::Item& item = *problem_.instance.items[idx].first;
    for (;;) {
      // Made anew for each attempt, because the layout it evaluates against changes with every
      // placement and widening.
      LeftBottomEvaluator evaluator(problem_.layout.cde, item);
      const SearchOutcome found =
          inner::search_placement(problem_.layout, item, std::nullopt, evaluator, sampling_, *rng_);
      // The search can return a best sample that still collides; only a clear one may be placed.
      if (found.best && found.best->eval.is_clear()) {
        auto key = collision::place_item_in_problem(problem_, collision::SPPlacement{idx, found.best->transf});
        if (!key) return torvane::unexpected(key.error());
        ++placed;
        COLLISION_LOG(collision::LogLevel::Debug, kLbfLogTarget, "[CONSTR] placing item {}/{} with idx {} at [{}]",
                      placed, total, idx, collision::d_transformation_text(found.best->transf));
        break;
      }
      const float widened = kLbfWidening * problem_.strip.width;
      // Checked before the strip is changed: from width 60 with limit 100 the strip grows to 72
      // and 86.4, and the next value, 103.68, ends the construction. The error is wrapped in a
      // ConstructionOutcome so that the outer result still counts as a success.
      if (widened >= limit) return ConstructionOutcome(torvane::unexpected(ConstructionError{idx}));
      COLLISION_LOG(collision::LogLevel::Debug, kLbfLogTarget,
                    "[CONSTR] failed to place item with idx {}, expanding strip width", idx);
      if (auto r = collision::change_strip_width(problem_, widened); !r) return torvane::unexpected(r.error());
    }
  }
  // Fitted once, after the last copy, because the widenings may have left the strip wider than the
  // layout needs.
  if (auto r = collision::fit_strip(problem_); !r) return torvane::unexpected(r.error());
  COLLISION_LOG(collision::LogLevel::Debug, kLbfLogTarget, "[CONSTR] placed all items in width: {:.3} (in {}ms)",
                problem_.strip.width,
                std::chrono::duration_cast<std::chrono::milliseconds>(base::steady_now() - start).count());
  return ConstructionOutcome();
}

}  // namespace torvane::optimizer
