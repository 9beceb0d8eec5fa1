/*
 * Moves colliding items one at a time to the place a search picks, keeping the problem and its
 * tracker in step. A pass lists the colliding keys, shuffles them, and for each searches and
 * relocates; later searches see the earlier moves. Every relocation goes through inner::relocate,
 * which gives the item a new key.
 */
#include "optimizer/worker.hpp"

#include <span>
#include <vector>

#include "collision/f32_text.hpp"
#include "collision/log.hpp"
#include "optimizer/search.hpp"
#include "optimizer/sep_evaluator.hpp"

namespace torvane::optimizer {

using collision::PlacedItemKey;

namespace inner {

std::string sp_placement_debug(const collision::SPPlacement& p) {
  return "SPPlacement { item_idx: " + std::to_string(p.item_idx) +
         ", d_transf: " + collision::d_transformation_debug(p.d_transf) + " }";
}

Relocation relocate(collision::SPProblem& problem, CollisionTracker& tracker, PlacedItemKey key,
                    const collision::DTransformation& t) {
  Relocation r;
  // The old losses are read first, since rekeying drops the old key and overwrites the item's
  // losses.
  r.loss_before = tracker.item_loss(key);
  r.weighted_before = tracker.item_weighted_loss(key);
  r.before = collision::value_or_fatal(collision::remove_item_from_problem(problem, key));
  r.after = collision::SPPlacement{r.before.item_idx, t};
  r.new_key = collision::value_or_fatal(collision::place_item_in_problem(problem, r.after));
  // Comes after placing, because the tracker measures the item's new shape from the layout.
  tracker.rekey_moved_item(key, r.new_key, problem.layout);
  r.loss_after = tracker.item_loss(r.new_key);
  r.weighted_after = tracker.item_weighted_loss(r.new_key);
  return r;
}

}  // namespace inner

void SeparatorWorker::load_state(const collision::SPSolution& solution, const CollisionTracker& tracker) {
  inner::ok_or_fatal(collision::restore_problem_solution(problem_, solution));
  // The tracker has to belong to the same solution, as its keys are looked up in the restored
  // layout.
  tracker_ = tracker;
}

RelocationCounts SeparatorWorker::relocate_colliding(const RunLimit* limit) {
  // Collected up front. A move replaces only the moved item's key and each key is listed once, so
  // the keys still waiting stay valid.
  std::vector<PlacedItemKey> colliding;
  for (auto [key, placed] : problem_.layout.placed_items)
    if (tracker_.is_colliding(key)) colliding.push_back(key);
  if (colliding.size() >= 2) rng_.shuffle(std::span<PlacedItemKey>(colliding));

  RelocationCounts counts;
  for (const PlacedItemKey key : colliding) {
    if (limit && limit->ran_out()) break;
    // If two items overlap only each other, moving the first clears the second, which is then left
    // in place without a search.
    if (!(tracker_.item_loss(key) > 0.0f)) continue;
    const collision::PlacedItem& placed = *collision::value_or_fatal(problem_.layout.placed_items.at(key));
    const collision::Item& item = *placed.item;
    OverlapEvaluator evaluator(problem_.layout, item, key, tracker_, scratch_);
    const SearchOutcome found = inner::search_placement(problem_.layout, item, key, evaluator, sampling_, rng_);
    if (!found.best) collision::fatal("search_placement should always return a sample");
    // The best sample is taken without comparing its loss to the current one here.
    relocate_item(key, found.best->transf);
    ++counts.moves;
    counts.evaluations += found.evaluations;
  }
  return counts;
}

PlacedItemKey SeparatorWorker::relocate_item(PlacedItemKey key, const collision::DTransformation& t) {
  const inner::Relocation r = inner::relocate(problem_, tracker_, key, t);
  COLLISION_LOG(collision::LogLevel::Debug, kWorkerLogTarget, "Moved {} (l: {}, wl: {}) to {} (l+1: {}, wl+1: {})",
                inner::sp_placement_debug(r.before), collision::f32_plain(r.loss_before),
                collision::f32_plain(r.weighted_before), inner::sp_placement_debug(r.after),
                collision::f32_plain(r.loss_after), collision::f32_plain(r.weighted_after));
  // The key passed in is dead after the move; callers must go on with this one.
  return r.new_key;
}

}  // namespace torvane::optimizer
