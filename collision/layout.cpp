/*
 * Places items in a container and keeps the layout's collision engine in step with the slots.
 * Placing and removing change both, a new container replaces the engine and registers the hazards
 * again, and the feasibility test queries the engine with the placed shapes. The inner functions
 * do the work and stop on broken invariants, which the outer entry points return as errors.
 */
#include "collision/layout.hpp"

#include <utility>

namespace torvane::collision {
namespace {

float density(const PlacedItems& placed, const Container& container) {
  float sum = -0.0f;
  for (auto [key, p] : placed) sum = sum + p.item->original_shape->shape.area;
  return sum / container.original_shape->shape.area;
}

}  // namespace

std::string container_mismatch_debug(const ContainerMismatch&) { return "ContainerMismatch"; }

Layout new_layout(Container container) {
  // Copied before the container is moved from, because base_cde is reached through it; it must not
  // be null.
  CDEngine cde = *container.base_cde;
  return Layout{std::move(container), PlacedItems{}, std::move(cde)};
}

namespace inner {

PlacedItemKey place_item(Layout& layout, std::shared_ptr<const Item> item, const DTransformation& d_transf) {
  const Transformation t = inner::compose_d_transformation(d_transf);
  auto shape = std::make_shared<const SimplePolygon>(inner::transform_polygon_clone(*item->collision_shape, t));
  // Read now, since the next statement moves item away. The slot comes before the hazard because
  // the hazard's entity carries the key.
  const std::uint64_t item_id = item->id;
  const PlacedItemKey key = inner::slot_insert(layout.placed_items, PlacedItem{std::move(item), shape, d_transf});
  inner::register_hazard(layout.cde,
                         Hazard{HazardEntity{HazardEntity::PlacedItem{item_id, key, d_transf}}, std::move(shape), true});
  return key;
}

PlacedItem remove_item(Layout& layout, PlacedItemKey key) {
  std::optional<PlacedItem> removed = layout.placed_items.remove(key);
  if (!removed) fatal("key is not valid anymore");
  // The entity is rebuilt with the id, key and transformation that place_item registered, so a
  // slot's d_transf must not change in between.
  inner::deregister_hazard(layout.cde, HazardEntity{HazardEntity::PlacedItem{removed->item->id, key, removed->d_transf}});
  return std::move(*removed);
}

void change_container(Layout& layout, Container container) {
  // Taken out before the engine is replaced. Slots and keys stay as they are; whether the items
  // fit the new container is left to is_feasible.
  std::vector<Hazard> placed = dynamic_hazards(layout.cde);
  layout.container = std::move(container);
  layout.cde = *layout.container.base_cde;
  for (Hazard& h : placed) inner::register_hazard(layout.cde, std::move(h));
}

bool is_feasible(const Layout& layout) {
  for (auto [pk, placed] : layout.placed_items) {
    std::optional<HazardKey> own = placed_item_hazard_key(layout.cde, pk);
    if (!own) fatal("all placed items should be registered in the CDE");
    bool collides;
    if (const std::optional<std::uint64_t>& q = placed.item->min_quality) {
      // With a minimum quality of 2, zones of quality 2 and up are exempt, while touching one of
      // quality 0 or 1 still collides. The item's own hazard is exempt too, or its shape would
      // meet itself.
      HazardKeySet allowed;
      for (auto [hkey, hazard] : layout.cde.hazards) {
        const auto* zone = std::get_if<HazardEntity::QualityZoneShape>(&hazard.entity.value);
        if (zone && zone->quality >= *q) allowed.insert(hkey);
      }
      allowed.insert(*own);
      collides = inner::detect_poly_collision_filtered(layout.cde, *placed.shape, allowed);
    } else {
      collides = inner::detect_poly_collision_ignoring(layout.cde, *placed.shape, *own);
    }
    if (collides) return false;
  }
  return true;
}

RestoreOutcome restore_layout(Layout& layout, const LayoutSnapshot& snapshot) {
  // Tested before anything is written: only dynamic hazards are put back below, so the engine's
  // others must already suit the snapshot's container.
  if (!same_container(layout.container, snapshot.container)) return torvane::unexpected<ContainerMismatch>({});
  layout.container = snapshot.container;
  layout.placed_items = snapshot.placed_items;
  inner::restore_dynamic_hazards(layout.cde, snapshot.hazards);
  return {};
}

}  // namespace inner

Result<PlacedItemKey> place_item(Layout& layout, std::shared_ptr<const Item> item, const DTransformation& d_transf) {
  return guard_invariants([&] { return inner::place_item(layout, std::move(item), d_transf); });
}
Result<PlacedItem> remove_item(Layout& layout, PlacedItemKey key) {
  return guard_invariants([&] { return inner::remove_item(layout, key); });
}
Result<void> change_container(Layout& layout, Container container) {
  return guard_invariants([&] { inner::change_container(layout, std::move(container)); });
}
Result<bool> is_feasible(const Layout& layout) {
  return guard_invariants([&] { return inner::is_feasible(layout); });
}
LayoutSnapshot save_layout(const Layout& layout) {
  return LayoutSnapshot{layout.placed_items, dynamic_hazards(layout.cde), layout.container};
}
// The outer result reports a broken invariant, the inner outcome a container mismatch, so callers
// must look at both.
Result<RestoreOutcome> restore_layout(Layout& layout, const LayoutSnapshot& snapshot) {
  return guard_invariants([&] { return inner::restore_layout(layout, snapshot); });
}
float layout_density(const Layout& layout) { return density(layout.placed_items, layout.container); }
float snapshot_density(const LayoutSnapshot& snapshot) { return density(snapshot.placed_items, snapshot.container); }

}  // namespace torvane::collision
