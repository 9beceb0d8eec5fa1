// The separator's bookkeeping of collisions: for the items of one layout, the
// unweighted loss of every colliding pair and of every item reaching out of
// the strip, each with an adaptive weight that grows while the collision
// stays and decays once it is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "collision/layout.hpp"
#include "collision/slot_map.hpp"  // PlacedItemKey

namespace torvane::optimizer {

struct TrackerEntry {
  float loss = 0.0f;    // 0 when the two do not collide
  float weight = 1.0f;  // never below 1
  friend bool operator==(const TrackerEntry&, const TrackerEntry&) = default;
};

// Dense indices 0 .. n-1 in ascending slot order, fixed for the tracker's
// life; a moved item keeps its index under its new key. A plain value:
// copies are independent, and assigning reuses the target's storage.
//
// The member functions may throw collision::InvariantError (an unknown key,
// an unsupported hazard, a loss that is not positive): for use inside
// optimizer/; outside, build it with create().
class CollisionTracker {
 public:
  CollisionTracker() = default;
  static collision::Result<CollisionTracker> create(const collision::Layout& layout);
  // The same, throwing: for use inside optimizer/.
  static CollisionTracker build(const collision::Layout& layout);

  // Recomputes the item's pair row and exterior entry; weights stay.
  void refresh_item_losses(collision::PlacedItemKey key, const collision::Layout& layout);
  // Moves the dense index to the new key, then refreshes it.
  void rekey_moved_item(collision::PlacedItemKey old_key, collision::PlacedItemKey new_key,
                        const collision::Layout& layout);

  float pair_weight(collision::PlacedItemKey a, collision::PlacedItemKey b) const;
  float exterior_weight(collision::PlacedItemKey key) const;
  float item_loss(collision::PlacedItemKey key) const;
  float item_weighted_loss(collision::PlacedItemKey key) const;
  // Exterior entries first, then the pair triangle, summed in f32 in index order.
  float loss_sum() const;
  float weighted_loss_sum() const;
  bool is_colliding(collision::PlacedItemKey key) const { return item_loss(key) > 0.0f; }
  // x 0.95 where the loss is 0, else x (1.2 to 2.0 by loss / largest loss); never below 1.
  void adapt_weights();

  std::size_t size() const { return n_; }
  const TrackerEntry& pair_entry(std::size_t i, std::size_t j) const { return pairs_[pair_pos(i, j)]; }
  const TrackerEntry& exterior_entry(std::size_t i) const { return exterior_[i]; }
  std::size_t dense_index(collision::PlacedItemKey key) const;

  friend bool operator==(const CollisionTracker& a, const CollisionTracker& b) {
    return a.n_ == b.n_ && a.pairs_ == b.pairs_ && a.exterior_ == b.exterior_;
  }

 private:
  void set_index(collision::PlacedItemKey key, std::uint64_t index);
  std::size_t pair_pos(std::size_t i, std::size_t j) const {
    const std::size_t a = i < j ? i : j, b = i < j ? j : i;
    return b + a * n_ - a * (a + 1) / 2;
  }

  // Dense index by slot index, valid for the version stored with it. Not a
  // collision::SecondaryMap: that one never stores slot 0, which the
  // layout's placed items use.
  struct KeyIndex {
    std::uint32_t version = 0;  // 0: vacant
    std::uint64_t index = 0;
    friend bool operator==(const KeyIndex&, const KeyIndex&) = default;
  };
  std::vector<KeyIndex> index_of_key_;
  std::vector<TrackerEntry> pairs_;     // n (n + 1) / 2, upper triangle with the diagonal
  std::vector<TrackerEntry> exterior_;  // n
  std::size_t n_ = 0;
};

}  // namespace torvane::optimizer
