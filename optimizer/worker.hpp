// One of the separator's parallel searchers: a private copy of the problem
// and the tracker with its own generator, which moves every colliding item
// once, in a random order, to the best place a search finds for it.
#pragma once

#include <cstdint>
#include <utility>

#include "base/random.hpp"
#include "collision/problem.hpp"
#include "optimizer/run_context.hpp"
#include "optimizer/sep_evaluator.hpp"
#include "optimizer/tracker.hpp"

namespace torvane::optimizer {

struct RelocationCounts {
  std::uint64_t moves = 0;
  std::uint64_t evaluations = 0;
  friend bool operator==(const RelocationCounts&, const RelocationCounts&) = default;
};

// The member functions may throw collision::InvariantError: a worker runs
// inside the separator's guarded parallel step.
class SeparatorWorker {
 public:
  SeparatorWorker(collision::SPProblem problem, CollisionTracker tracker, std::uint64_t seed,
                  SamplingBudget sampling)
      : problem_(std::move(problem)), tracker_(std::move(tracker)), rng_(seed), sampling_(sampling) {}

  // The saved state into the worker's own problem, and a copy of the tracker.
  void load_state(const collision::SPSolution& solution, const CollisionTracker& tracker);
  // Moves every colliding item once (ascending slot order, shuffled), skipping
  // those an earlier move of the pass has cleared. With a limit, the pass
  // ends early once it runs out: it is read before every item's search, so a
  // stop or a deadline waits for one search at most, not for a whole pass.
  RelocationCounts relocate_colliding(const RunLimit* limit = nullptr);
  collision::PlacedItemKey relocate_item(collision::PlacedItemKey key, const collision::DTransformation& t);

  const collision::SPProblem& problem() const { return problem_; }
  const CollisionTracker& tracker() const { return tracker_; }
  const base::Xoshiro256pp& rng() const { return rng_; }

 private:
  collision::SPProblem problem_;
  CollisionTracker tracker_;
  base::Xoshiro256pp rng_;
  SamplingBudget sampling_;
  OverlapScratch scratch_;  // kept across searches and passes
};

namespace inner {
// An item's move with its tracker losses before and after.
struct Relocation {
  collision::PlacedItemKey new_key;
  collision::SPPlacement before, after;
  float loss_before = 0.0f, weighted_before = 0.0f, loss_after = 0.0f, weighted_after = 0.0f;
};
// Remove, place again with t, rekey the tracker.
Relocation relocate(collision::SPProblem& problem, CollisionTracker& tracker, collision::PlacedItemKey key,
                    const collision::DTransformation& t);
// "SPPlacement { item_idx: 3, d_transf: DTransformation { ... } }".
std::string sp_placement_debug(const collision::SPPlacement& p);
}  // namespace inner

}  // namespace torvane::optimizer
