/*
 * Measures how badly the items of a layout overlap each other or leave the container, and weights
 * each such collision. Building numbers the placed items and then measures each one; after a move
 * only the moved item's row is measured again, under its new key but at its old position, so its
 * weights carry over. The layout must therefore already hold the item under the new key. Losses
 * are replaced by a refresh, while weights change only in adapt_weights.
 */
#include "optimizer/tracker.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "collision/cd_engine.hpp"
#include "optimizer/collision_loss.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

using collision::PlacedItemKey;

namespace {
// 2.0 - 1.2 in single precision, slightly below 0.8.
constexpr float kWeightSpan = 2.0f - 1.2f;
// Fails the build if the difference rounds otherwise, since other bits would shift the weight
// factors.
static_assert(std::bit_cast<std::uint32_t>(kWeightSpan) == 0x3F4CCCCCu);
}  // namespace

collision::Result<CollisionTracker> CollisionTracker::create(const collision::Layout& layout) {
  return collision::guard_invariants([&] { return build(layout); });
}

CollisionTracker CollisionTracker::build(const collision::Layout& layout) {
  CollisionTracker t;
  t.n_ = layout.placed_items.size();
  std::uint64_t next = 0;
  // All indices are set before the first refresh, because a refresh looks up the index of every
  // item it collides with and an unnumbered one is fatal.
  for (auto [key, placed] : layout.placed_items) t.set_index(key, next++);
  // For 3 items this is 6 entries: row 0 takes positions 0 to 2, row 1 takes 3 and 4, row 2 takes
  // 5.
  t.pairs_.assign(t.n_ * (t.n_ + 1) / 2, TrackerEntry{});
  t.exterior_.assign(t.n_, TrackerEntry{});
  for (auto [key, placed] : layout.placed_items) t.refresh_item_losses(key, layout);
  return t;
}

std::size_t CollisionTracker::dense_index(PlacedItemKey key) const {
  // A slot reused by another item carries another version, so a stale key is caught here instead
  // of reading that item's losses.
  if (key.index >= index_of_key_.size() || index_of_key_[key.index].version == 0 ||
      index_of_key_[key.index].version != key.version)
    collision::fatal("invalid SecondaryMap key used");
  return static_cast<std::size_t>(index_of_key_[key.index].index);
}

void CollisionTracker::set_index(PlacedItemKey key, std::uint64_t index) {
  if (key.index >= index_of_key_.size()) index_of_key_.resize(std::size_t{key.index} + 1);
  index_of_key_[key.index] = KeyIndex{key.version, index};
}

void CollisionTracker::refresh_item_losses(PlacedItemKey key, const collision::Layout& layout) {
  const std::size_t i = dense_index(key);
  // The loop below writes only the collisions it finds, so without this reset a pair that has come
  // apart would keep its old loss.
  for (std::size_t j = 0; j < n_; ++j) pairs_[pair_pos(i, j)].loss = 0.0f;
  exterior_[i].loss = 0.0f;

  const collision::PlacedItem& placed = *collision::value_or_fatal(layout.placed_items.at(key));
  const collision::SimplePolygon& shape = *placed.shape;
  collision::HazardCollector collector = collision::HazardCollector::with_capacity(layout.placed_items.size() + 1);
  inner::ok_or_fatal(collision::collect_shape_collisions(layout.cde, shape, collector));
  // An entry for the item itself would otherwise put a loss on the diagonal, and the item would
  // count as colliding on its own.
  inner::remove_own_entity(collector,
                           collision::HazardEntity{collision::HazardEntity::PlacedItem{placed.item->id, key, placed.d_transf}});
  const collision::Rect& container_box = layout.container.collision_shape->bbox;
  for (auto entry : collector) {
    float loss;
    TrackerEntry* target;
    if (const auto* other = entry.entity.placed_item()) {
      const collision::PlacedItem& o = *collision::value_or_fatal(layout.placed_items.at(other->pk));
      loss = inner::pair_collision_loss(shape, *o.shape);
      target = &pairs_[pair_pos(i, dense_index(other->pk))];
    } else if (entry.entity.is_exterior()) {
      loss = inner::exterior_collision_loss(shape, container_box);
      target = &exterior_[i];
    } else {
      collision::fatal("not implemented: unsupported hazard entity");
    }
    // Written as a negation so that NaN is caught too. A zero loss would make is_colliding miss a
    // collision that was found.
    if (!(loss > 0.0f)) collision::fatal("loss for a collision should be > 0.0");
    target->loss = loss;
  }
}

void CollisionTracker::rekey_moved_item(PlacedItemKey old_key, PlacedItemKey new_key,
                                        const collision::Layout& layout) {
  const std::uint64_t i = dense_index(old_key);
  // The old slot is cleared before the new key is set: if both keys share a slot, the other order
  // would wipe the new entry.
  index_of_key_[old_key.index] = KeyIndex{};
  set_index(new_key, i);
  refresh_item_losses(new_key, layout);
}

float CollisionTracker::pair_weight(PlacedItemKey a, PlacedItemKey b) const {
  return pairs_[pair_pos(dense_index(a), dense_index(b))].weight;
}

float CollisionTracker::exterior_weight(PlacedItemKey key) const { return exterior_[dense_index(key)].weight; }

float CollisionTracker::item_loss(PlacedItemKey key) const {
  const std::size_t i = dense_index(key);
  float sum = 0.0f;
  for (std::size_t j = 0; j < n_; ++j) sum += pairs_[pair_pos(i, j)].loss;
  return sum + exterior_[i].loss;
}

float CollisionTracker::item_weighted_loss(PlacedItemKey key) const {
  const std::size_t i = dense_index(key);
  float sum = 0.0f;
  for (std::size_t j = 0; j < n_; ++j) {
    const TrackerEntry& e = pairs_[pair_pos(i, j)];
    sum += e.loss * e.weight;
  }
  return sum + exterior_[i].loss * exterior_[i].weight;
}

float CollisionTracker::loss_sum() const {
  float sum = 0.0f;
  for (const TrackerEntry& e : exterior_) sum += e.loss;
  // Each pair is stored once and so counted once; adding up item_loss over the items would count
  // it twice.
  for (const TrackerEntry& e : pairs_) sum += e.loss;
  return sum;
}

float CollisionTracker::weighted_loss_sum() const {
  float sum = 0.0f;
  for (const TrackerEntry& e : exterior_) sum += e.loss * e.weight;
  for (const TrackerEntry& e : pairs_) sum += e.loss * e.weight;
  return sum;
}

void CollisionTracker::adapt_weights() {
  float max_loss = 0.0f;
  for (const TrackerEntry& e : pairs_)
    if (e.loss > max_loss) max_loss = e.loss;
  for (const TrackerEntry& e : exterior_)
    if (e.loss > max_loss) max_loss = e.loss;
  auto adapt = [&](TrackerEntry& e) {
    // With a largest loss of 10, a loss of 5 gives 0.5 * 0.8 + 1.2 = 1.6, so a weight of 2 becomes
    // 3.2. When all losses are 0 the first branch is taken throughout, and the division by a zero
    // max_loss is not reached.
    const float m = e.loss == 0.0f ? 0.95f : (e.loss / max_loss) * kWeightSpan + 1.2f;
    e.weight = std::max(e.weight * m, 1.0f);
  };
  for (TrackerEntry& e : pairs_) adapt(e);
  for (TrackerEntry& e : exterior_) adapt(e);
}

}  // namespace torvane::optimizer
