/*
 * Builds the fixed surroundings that items are packed into, and checks an item's minimum quality.
 * new_container runs build_container under the invariant guard: the outline yields the collision
 * shape, the zones are checked and moved into their slots, and the exterior and the zones become
 * the hazards of one base engine. A failed check returns before any part of the container is
 * filled.
 */
#include "collision/container.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

namespace torvane::collision {

// A box 10 wide and 4 high grows by (10 - 4) / 2 = 3 at each y end, so y from 0 to 4 becomes -3 to
// 7. A square box comes back unchanged.
Rect square_engine_box(const Rect& box) {
  Rect r = box;
  const float w = r.x_max - r.x_min;
  const float h = r.y_max - r.y_min;
  if (w > h) {
    const float grow = (w - h) * 0.5f;
    r.y_min = r.y_min - grow;
    r.y_max = r.y_max + grow;
  } else if (h > w) {
    const float grow = (h - w) * 0.5f;
    r.x_min = r.x_min - grow;
    r.x_max = r.x_max + grow;
  }
  return r;
}

Result<void> check_min_quality(std::optional<std::uint64_t> min_quality) {
  if (min_quality && *min_quality >= N_QUALITIES)
    return input_error(fmt::format("Item minimum quality must be below {}", N_QUALITIES));
  return {};
}

namespace {

Result<Container> build_container(OriginalShape outline, std::vector<QualityZone> zones, const CDEConfig& config) {
  // Has to read the outline before it is moved into original_shape below.
  auto modified = inner::modified_collision_shape(outline);
  if (!modified) return torvane::unexpected<CollisionError>(std::move(modified).error());

  std::unordered_set<std::uint64_t> qualities;
  for (const QualityZone& z : zones) qualities.insert(z.quality);
  // The set drops duplicates, so fewer entries than zones means that a quality was given twice.
  if (qualities.size() != zones.size()) return input_error("Quality zones must have unique qualities");
  for (const QualityZone& z : zones)
    if (z.quality >= N_QUALITIES)
      return input_error(fmt::format("All quality zones must be below N_QUALITIES: {}", N_QUALITIES));

  Container c;
  for (QualityZone& z : zones) {
    const std::uint64_t q = z.quality;
    c.quality_zones[q] = std::move(z);
  }
  c.original_shape = std::make_shared<const OriginalShape>(std::move(outline));
  c.collision_shape = std::make_shared<const SimplePolygon>(std::move(*modified));

  std::vector<Hazard> hazards;
  hazards.push_back(Hazard{HazardEntity{HazardEntity::Exterior{}}, c.collision_shape, false});
  // Walking the slots, not the caller's list, puts the zone hazards in order of rising quality
  // after the exterior, whatever order the zones came in.
  for (const std::optional<QualityZone>& z : c.quality_zones) {
    if (!z) continue;
    for (std::size_t k = 0; k < z->collision_shapes.size(); ++k) {
      HazardEntity entity = z->quality == 0
                                ? HazardEntity{HazardEntity::ZeroQualityShape{k}}
                                : HazardEntity{HazardEntity::QualityZoneShape{z->quality, k}};
      hazards.push_back(Hazard{entity, z->collision_shapes[k], false});
    }
  }
  const Rect box = square_engine_box(c.collision_shape->bbox);
  c.base_cde = std::make_shared<const CDEngine>(inner::new_cd_engine(box, std::move(hazards), config));
  return c;
}

}  // namespace

Result<Container> new_container(OriginalShape outline, std::vector<QualityZone> zones, const CDEConfig& config) {
  return guard_invariants([&] { return build_container(std::move(outline), std::move(zones), config); });
}

}  // namespace torvane::collision
