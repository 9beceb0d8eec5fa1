// The disruption of a stuck layout: two large items of different kinds swap
// places, each carrying along the items that lie under it at its new place
// into the room it left.
#pragma once

#include <vector>

#include "collision/layout.hpp"
#include "optimizer/run_context.hpp"
#include "optimizer/separator.hpp"

namespace torvane::optimizer {

// The hull area from which an item counts as large: walking the items by
// hull area, largest first, the area of the one whose copies take the
// running sum past share x the total; 0 when none does.
float large_item_cutoff(const collision::SPInstance& instance, float share);

// Entry points: broken invariants come back as Invariant errors.
// The placed items other than key whose pole centre lies inside key's shape.
collision::Result<std::vector<collision::PlacedItemKey>> items_under(const collision::Layout& layout,
                                                                     collision::PlacedItemKey key);
// Draws from the separator's generator; changes the layout only through
// Separator::relocate_item. Nothing happens without two large items that
// differ by more than 1 % in area and in diameter.
collision::Result<void> swap_large_items(Separator& separator, const ExploreSettings& settings);

namespace inner {
std::vector<collision::PlacedItemKey> items_under(const collision::Layout& layout, collision::PlacedItemKey key);
void swap_large_items(Separator& separator, const ExploreSettings& settings);
}  // namespace inner

}  // namespace torvane::optimizer
