// The separator's scoring of a candidate placement of one moved item: its
// weighted collision loss against the other items and the strip's exterior,
// with its own current placement ignored, giving up as soon as the loss can
// no longer beat the bound the search hands in.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "collision/hazard_collector.hpp"
#include "collision/layout.hpp"
#include "optimizer/collision_loss.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/tracker.hpp"
#include "optimizer/turned_shape.hpp"

namespace torvane::optimizer {

// A hazard collector that adds up the weighted loss of each newly found
// hazard against one evaluated shape and reports when it passes the bound.
struct LossCollector {
  collision::HazardCollector hazards;
  const collision::Layout* layout = nullptr;
  const CollisionTracker* tracker = nullptr;
  collision::PlacedItemKey item_key;
  float running_loss = 0.0f;
  float bound = std::numeric_limits<float>::infinity();
  // The evaluated shape's poles, filled at its first placed-item hazard;
  // whoever changes the shape clears columns_ready.
  inner::PoleColumns columns;
  bool columns_ready = false;

  // Whether the bound is exceeded after adding the hazard's weighted loss; a
  // placed item whose loss alone does not fit leaves the running loss as it
  // was. May throw collision::InvariantError (an unsupported hazard, an
  // unknown key): for use inside optimizer/.
  bool add(const collision::HazardEntity& entity, const collision::SimplePolygon& shape);
};

struct OverlapScratch;

class OverlapEvaluator final : public PlacementEvaluator {
 public:
  // The layout, item and tracker must outlive the evaluator. Entry point: an
  // item without a hazard in the engine comes back as an Invariant error.
  static collision::Result<OverlapEvaluator> create(const collision::Layout& layout, const collision::Item& item,
                                                    collision::PlacedItemKey key, const CollisionTracker& tracker);
  // The same, throwing: for use inside optimizer/.
  OverlapEvaluator(const collision::Layout& layout, const collision::Item& item, collision::PlacedItemKey key,
                   const CollisionTracker& tracker);
  // The same with the turned shapes and the collector's room taken from a
  // worker's scratch, which must outlive the evaluator: searches in a row
  // then neither allocate nor turn the same item's points again.
  OverlapEvaluator(const collision::Layout& layout, const collision::Item& item, collision::PlacedItemKey key,
                   const CollisionTracker& tracker, OverlapScratch& scratch);

  // Clear(0) when the candidate touches nothing but its own current
  // placement, Collision with its weighted loss, or Invalid once the loss
  // passes the bound (Clear: 0, Collision: its loss, none or Invalid: +inf).
  SampleEval evaluate(const collision::DTransformation& t, const std::optional<SampleEval>& bound) override;
  std::uint64_t evaluation_count() const override { return count_; }

 private:
  OverlapEvaluator(const collision::Layout& layout, const collision::Item& item, collision::PlacedItemKey key,
                   const CollisionTracker& tracker, std::unique_ptr<OverlapScratch> own);
  void attach(collision::PlacedItemKey key, const CollisionTracker& tracker);

  const collision::Layout* layout_;
  const collision::Item* item_;
  collision::HazardKey own_key_;
  collision::HazardEntity own_entity_;
  std::unique_ptr<OverlapScratch> own_scratch_;  // when no scratch was handed over
  TurnedShapes* shape_;
  LossCollector* collector_;
  std::uint64_t count_ = 0;
};

// What a worker keeps for its evaluators from one search to the next; one
// evaluator uses it at a time.
struct OverlapScratch {
  TurnedShapeStore shapes;
  LossCollector collector;
};

}  // namespace torvane::optimizer
