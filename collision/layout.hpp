// A layout: one container with the items placed in it under stable keys,
// and its own collision engine kept in step with them (one dynamic hazard
// per placed item); its feasibility test, and snapshots that restore the
// same keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collision/cd_engine.hpp"
#include "collision/container.hpp"
#include "collision/item.hpp"

namespace torvane::collision {

struct PlacedItem {
  std::shared_ptr<const Item> item;
  std::shared_ptr<const SimplePolygon> shape;  // collision_shape moved by d_transf, surrogate included
  DTransformation d_transf;                     // relative to the item's centred collision shape
};

using PlacedItems = SlotMap<PlacedItemKey, PlacedItem>;

// One owner at a time. Invariant: every placed item is a dynamic hazard of
// cde with entity PlacedItem {item index, key, d_transf} and its shape, and
// cde holds no other dynamic hazard.
struct Layout {
  Container container;
  PlacedItems placed_items;
  CDEngine cde;  // started as a copy of the container's base engine
};

// Immutable once taken; shares the items, shapes and container.
struct LayoutSnapshot {
  PlacedItems placed_items;  // every slot with its version, the free list and the count
  std::vector<Hazard> hazards;  // the dynamic hazards, in store order
  Container container;
};

// A restore whose snapshot was taken with another container.
struct ContainerMismatch {
  friend bool operator==(const ContainerMismatch&, const ContainerMismatch&) = default;
};
// "ContainerMismatch".
std::string container_mismatch_debug(const ContainerMismatch&);

using RestoreOutcome = torvane::expected<void, ContainerMismatch>;

Layout new_layout(Container container);

// Entry points: broken invariants ("key is not valid anymore", "all placed
// items should be registered in the CDE", a full slot map, the engine's own)
// come back as Invariant errors.
Result<PlacedItemKey> place_item(Layout& layout, std::shared_ptr<const Item> item, const DTransformation& d_transf);
Result<PlacedItem> remove_item(Layout& layout, PlacedItemKey key);
Result<void> change_container(Layout& layout, Container container);
Result<bool> is_feasible(const Layout& layout);
LayoutSnapshot save_layout(const Layout& layout);
// ContainerMismatch leaves the layout untouched.
Result<RestoreOutcome> restore_layout(Layout& layout, const LayoutSnapshot& snapshot);
// The items' original areas over the container's original area, summed in
// single precision in slot order from -0.
float layout_density(const Layout& layout);
float snapshot_density(const LayoutSnapshot& snapshot);

namespace inner {
PlacedItemKey place_item(Layout& layout, std::shared_ptr<const Item> item, const DTransformation& d_transf);
PlacedItem remove_item(Layout& layout, PlacedItemKey key);
void change_container(Layout& layout, Container container);
bool is_feasible(const Layout& layout);
RestoreOutcome restore_layout(Layout& layout, const LayoutSnapshot& snapshot);
}  // namespace inner

}  // namespace torvane::collision
