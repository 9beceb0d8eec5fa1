/*
 * Perturbs a layout by exchanging the poses of two randomly drawn large items and then shifting
 * the items each one landed on into the place it came from. The hull-area cutoff decides which
 * placed items may be drawn, and the separator's generator makes both draws. Both large items move
 * first; only then is the layout asked what lies under them, so the carrying step works on their
 * new places. Every move goes through the separator, and the overlaps that result are left in the
 * layout.
 */
#include "optimizer/swap.hpp"

#include <cmath>

#include "collision/cd_engine.hpp"
#include "collision/f32_text.hpp"
#include "collision/log.hpp"
#include "collision/simple_polygon.hpp"
#include "optimizer/sample_eval.hpp"
#include "optimizer/search.hpp"

namespace torvane::optimizer {

using collision::PlacedItemKey;
using collision::Transformation;

namespace {

float hull_area(const collision::Item& item) { return inner::surrogate_of(*item.collision_shape).hull_area; }

std::string rect_debug(const collision::Rect& r) {
  return "Rect { x_min: " + collision::f32_debug(r.x_min) + ", y_min: " + collision::f32_debug(r.y_min) +
         ", x_max: " + collision::f32_debug(r.x_max) + ", y_max: " + collision::f32_debug(r.y_max) + " }";
}

Transformation pose_matrix(const collision::DTransformation& d) {
  return collision::value_or_fatal(
      collision::compose_d_transformation(collision::DTransformation{false, d.rotation, d.translation}));
}

// Moves the items under the moved item's new place by old x new^-1.
void carry_along(Separator& sep, const collision::DTransformation& old_pose, const collision::DTransformation& new_pose,
                 PlacedItemKey moved, PlacedItemKey skip) {
  // Undoing the new pose and then applying the old one keeps a carried item's position relative to
  // the moved item. With unrotated poses, old (10, 10) and new (40, 12) give a shift of (-30, -2),
  // so an item at (42, 13) lands at (12, 11).
  const Transformation inverse = collision::value_or_fatal(collision::invert_transformation(pose_matrix(new_pose)));
  const Transformation delta = collision::value_or_fatal(collision::then_transformation(inverse, pose_matrix(old_pose)));
  // The keys are gathered in full before the first relocation, so moving one item does not alter
  // the list being walked.
  for (const PlacedItemKey k : inner::items_under(sep.problem().layout, moved)) {
    // The swap partner may overlap the new place too, but it already has its final pose and must
    // not be carried off.
    if (k == skip) continue;
    const collision::PlacedItem& placed = *collision::value_or_fatal(sep.problem().layout.placed_items.at(k));
    const Transformation m =
        collision::value_or_fatal(collision::then_transformation(pose_matrix(placed.d_transf), delta));
    const collision::DTransformation pose = collision::value_or_fatal(collision::decompose_transformation(m));
    const collision::DTransformation snapped = inner::snap_rotation(pose, *placed.item);
    collision::value_or_fatal(sep.relocate_item(k, snapped));
  }
}

}  // namespace

float large_item_cutoff(const collision::SPInstance& instance, float share) {
  float total = 0.0f;
  for (const auto& [item, demand] : instance.items) total += static_cast<float>(demand) * hull_area(*item);
  const float threshold = total * share;
  float running = 0.0f;
  // All copies of an item are added at once. With hull areas 50 (one copy), 20 (two) and 10 (one)
  // and a share of 0.6, the sum goes 50, then 90, which passes 60, so the cutoff is 20.
  for (const std::size_t idx : large_item_order(instance)) {
    const auto& [item, demand] = instance.items[idx];
    running += static_cast<float>(demand) * hull_area(*item);
    if (running > threshold) {
      COLLISION_LOG(collision::LogLevel::Debug, kExploreLogTarget, "[DSRP] cutoff ch area: {}, for item idx: {}, bbox: {}",
                    collision::f32_plain(hull_area(*item)), idx, rect_debug(item->collision_shape->bbox));
      return hull_area(*item);
    }
  }
  // A cutoff of 0 makes every placed item count as large in swap_large_items.
  return 0.0f;
}

namespace inner {

std::vector<PlacedItemKey> items_under(const collision::Layout& layout, PlacedItemKey key) {
  const collision::PlacedItem& placed = *collision::value_or_fatal(layout.placed_items.at(key));
  collision::HazardCollector collector = collision::HazardCollector::with_capacity(layout.placed_items.size() + 1);
  ok_or_fatal(collision::collect_shape_collisions(layout.cde, *placed.shape, collector));
  std::vector<PlacedItemKey> out;
  for (auto entry : collector) {
    const auto* other = entry.entity.placed_item();
    // The query shape is itself in the layout, so it reports its own key; hazards that are not
    // placed items give null.
    if (!other || other->pk == key) continue;
    const collision::PlacedItem& o = *collision::value_or_fatal(layout.placed_items.at(other->pk));
    // A collision alone is not enough: an item that only overlaps the edge, with its pole centre
    // outside, stays where it is.
    if (collision::polygon_contains_point(*placed.shape, o.shape->poi.center)) out.push_back(other->pk);
  }
  return out;
}

void swap_large_items(Separator& sep, const ExploreSettings& settings) {
  const collision::SPProblem& problem = sep.problem();
  if (problem.layout.placed_items.size() < 2) {
    COLLISION_LOG(collision::LogLevel::Warn, kExploreLogTarget, "[DSRP] cannot disrupt solution with less than 2 items");
    return;
  }
  const float cutoff = large_item_cutoff(problem.instance, settings.large_item_share);
  std::vector<PlacedItemKey> large;
  for (auto [key, placed] : problem.layout.placed_items)
    if (hull_area(*placed.item) >= cutoff) large.push_back(key);
  if (large.empty()) return;
  const PlacedItemKey a = large[sep.rng().choose_index(large.size())];
  // A copy, not a reference: relocation changes placed_items, and the old pose is needed again
  // afterwards for carry_along.
  const collision::PlacedItem pa = *problem.layout.placed_items.get(a);
  const collision::SimplePolygon& sa = *pa.item->collision_shape;
  std::vector<PlacedItemKey> partners;
  for (const PlacedItemKey k : large) {
    const collision::SimplePolygon& sb = *problem.layout.placed_items.get(k)->item->collision_shape;
    // Both differences must pass 1 %, which also excludes the drawn item itself and other copies
    // of it. For area 100 and diameter 15, a partner needs an area outside 99 to 101 and a
    // diameter outside 14.85 to 15.15.
    if (std::abs(sb.area - sa.area) > 0.01f * sa.area && std::abs(sb.diameter - sa.diameter) > 0.01f * sa.diameter)
      partners.push_back(k);
  }
  // The first draw has already advanced the generator when this returns without a swap.
  if (partners.empty()) return;
  const PlacedItemKey b = partners[sep.rng().choose_index(partners.size())];
  const collision::PlacedItem pb = *problem.layout.placed_items.get(b);

  // Each item takes over the other's pose, adjusted by snap_rotation for the item that receives
  // it.
  const collision::DTransformation new_a = snap_rotation(pb.d_transf, *pa.item);
  const collision::DTransformation new_b = snap_rotation(pa.d_transf, *pb.item);
  COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget,
                "[EXPL] disrupting by swapping two large items (id: {} <-> {})", pa.item->id, pb.item->id);
  // From here on the items are addressed by the keys that relocate_item returns, not by a and b.
  const PlacedItemKey a2 = collision::value_or_fatal(sep.relocate_item(a, new_a));
  const PlacedItemKey b2 = collision::value_or_fatal(sep.relocate_item(b, new_b));
  carry_along(sep, pa.d_transf, new_a, a2, b2);
  carry_along(sep, pb.d_transf, new_b, b2, a2);
}

}  // namespace inner

collision::Result<std::vector<PlacedItemKey>> items_under(const collision::Layout& layout, PlacedItemKey key) {
  return collision::guard_invariants([&] { return inner::items_under(layout, key); });
}

// Finding too few items, no large ones or no partner is not an error, so success does not tell the
// caller that anything moved.
collision::Result<void> swap_large_items(Separator& separator, const ExploreSettings& settings) {
  return collision::guard_invariants([&] { inner::swap_large_items(separator, settings); });
}

}  // namespace torvane::optimizer
