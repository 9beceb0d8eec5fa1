/*
 * Judges a place for an item by adding up weighted losses over the hazards it touches, stopping
 * once the sum passes a limit. The evaluator places the shape, resets the collector and runs the
 * pole and shape queries, which pass new hazards to LossCollector::add; a true from it ends the
 * query and makes the candidate Invalid. Shape and collector live in a scratch that is either
 * owned or lent. Constructing another evaluator on a lent scratch points the collector at the new
 * item, so the earlier evaluator must be finished by then.
 */
#include "optimizer/sep_evaluator.hpp"

#include "collision/cd_engine.hpp"
#include "collision/quadtree.hpp"
#include "optimizer/collision_loss.hpp"

namespace torvane::optimizer {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

bool LossCollector::add(const collision::HazardEntity& entity, const collision::SimplePolygon& shape) {
  if (const auto* other = entity.placed_item()) {
    // The infinite case is split off because infinity minus an infinite running loss would be NaN,
    // which fails every comparison below.
    const float remaining = bound >= kInf ? kInf : bound - running_loss;
    const collision::PlacedItem& o = *collision::value_or_fatal(layout->placed_items.at(other->pk));
    // Beyond the bound the exact loss does not matter: the pole sum stops
    // as soon as it is sure to pass it.
    if (!columns_ready) {
      // The columns are filled at most once per candidate, and not at all when it touches no other
      // placed item.
      columns.fill(inner::surrogate_of(shape));
      columns_ready = true;
    }
    const float loss = inner::weighted_pair_collision_loss(columns, shape, *o.shape,
                                                           tracker->pair_weight(item_key, other->pk), remaining);
    // With a bound of 10 and 6 already summed, 4 remain: a loss of 5 stops here and leaves the sum
    // at 6, while a loss of 4 brings it to exactly 10, which does not exceed the bound.
    if (remaining < loss) return true;
    running_loss += loss;
    return running_loss > bound;
  }
  if (entity.is_exterior()) {
    // This loss is computed without a limit and added even when it takes the sum past the bound.
    const float loss = tracker->exterior_weight(item_key) *
                       inner::exterior_collision_loss(shape, layout->container.collision_shape->bbox);
    running_loss += loss;
    return running_loss > bound;
  }
  collision::fatal("not implemented: unsupported hazard entity");
}

OverlapEvaluator::OverlapEvaluator(const collision::Layout& layout, const collision::Item& item,
                                   collision::PlacedItemKey key, const CollisionTracker& tracker)
    : OverlapEvaluator(layout, item, key, tracker, std::make_unique<OverlapScratch>()) {}

OverlapEvaluator::OverlapEvaluator(const collision::Layout& layout, const collision::Item& item,
                                   collision::PlacedItemKey key, const CollisionTracker& tracker,
                                   OverlapScratch& scratch)
    : layout_(&layout), item_(&item), shape_(&scratch.shapes.of(item)), collector_(&scratch.collector) {
  attach(key, tracker);
}

// The member order in the class matters: own_scratch_ is declared before shape_ and collector_,
// which are initialized from it. As the scratch is on the heap, both pointers stay valid when the
// evaluator is moved.
OverlapEvaluator::OverlapEvaluator(const collision::Layout& layout, const collision::Item& item,
                                   collision::PlacedItemKey key, const CollisionTracker& tracker,
                                   std::unique_ptr<OverlapScratch> own)
    : layout_(&layout),
      item_(&item),
      own_scratch_(std::move(own)),
      shape_(&own_scratch_->shapes.of(item)),
      collector_(&own_scratch_->collector) {
  attach(key, tracker);
}

void OverlapEvaluator::attach(collision::PlacedItemKey key, const CollisionTracker& tracker) {
  // The lookup comes before the collector is touched, so a key without a hazard throws and leaves
  // a lent collector as it was.
  const std::optional<collision::HazardKey> hk = collision::placed_item_hazard_key(layout_->cde, key);
  const collision::Hazard* h = hk ? layout_->cde.hazards.get(*hk) : nullptr;
  if (!h) collision::fatal("placed item should be registered in the CDE");
  own_key_ = *hk;
  own_entity_ = h->entity;
  collector_->hazards.clear();
  collector_->layout = layout_;
  collector_->tracker = &tracker;
  collector_->item_key = key;
}

collision::Result<OverlapEvaluator> OverlapEvaluator::create(const collision::Layout& layout,
                                                             const collision::Item& item, collision::PlacedItemKey key,
                                                             const CollisionTracker& tracker) {
  return collision::guard_invariants([&] { return OverlapEvaluator(layout, item, key, tracker); });
}

SampleEval OverlapEvaluator::evaluate(const collision::DTransformation& t, const std::optional<SampleEval>& bound) {
  ++count_;
  float limit = kInf;
  // A Clear bound leaves no room for loss, so the first hazard with a positive loss ends the
  // evaluation.
  if (bound && bound->kind == SampleEval::Kind::Clear) limit = 0.0f;
  if (bound && bound->kind == SampleEval::Kind::Collision) limit = bound->loss;

  const collision::SimplePolygon& working = shape_->place(t);
  LossCollector& collector = *collector_;

  collector.hazards.clear();
  // Entering the item's own hazard beforehand makes the queries treat it as already found, so its
  // current placement adds no loss.
  collector.hazards.insert(own_key_, own_entity_);
  collector.running_loss = 0.0f;
  // The shape has just been placed anew, so columns filled for the previous candidate no longer
  // fit it.
  collector.columns_ready = false;
  collector.bound = limit;
  // Taken after the own hazard went in, so a larger count at the end means that something else was
  // touched.
  const std::size_t c0 = collector.hazards.len();

  auto add = [&](const collision::HazardEntity& e) { return collector.add(e, working); };
  if (working.surrogate) {
    // The poles go first so that a deep overlap can pass the limit before the whole shape is
    // queried. Hazards found here stay in the collector and are not added again below.
    for (const collision::Circle& pole : collision::fail_fast_poles(*working.surrogate)) {
      if (collision::value_or_fatal(
              collision::collect_circle_collisions_until(layout_->cde.quadtree, pole, collector.hazards, add)))
        return SampleEval::invalid();
    }
  }
  if (collision::value_or_fatal(collision::collect_shape_collisions_until(layout_->cde, working, collector.hazards, add)))
    return SampleEval::invalid();
  // The count decides, not the loss: a hazard touched with zero loss still gives Collision, not
  // Clear.
  if (collector.hazards.len() == c0) return SampleEval::clear(0.0f);
  return SampleEval::collision(collector.running_loss);
}

}  // namespace torvane::optimizer
