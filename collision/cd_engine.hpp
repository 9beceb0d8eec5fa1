// The collision detection engine: the registered hazards (exterior, quality
// zones, placed items) in their store and their quadtree, and the questions
// the optimizer and the layouts ask millions of times: does this placed
// outline, or this surrogate, collide with anything, and with what.
// Queries only read the engine and may run on many threads at once;
// registering, deregistering and restoring need exclusive use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "collision/hazard_collector.hpp"
#include "collision/hazards.hpp"
#include "collision/quadtree.hpp"
#include "collision/simple_polygon.hpp"
#include "collision/surrogate.hpp"
#include "collision/transformation.hpp"

namespace torvane::collision {

struct CDEConfig {
  std::uint8_t quadtree_depth = 0;  // the root's level
  std::uint8_t edge_threshold = 0;  // partial edges above which collecting queries descend
  SPSurrogateConfig item_surrogate_config;  // for item shapes; the engine does not read it
  friend bool operator==(const CDEConfig&, const CDEConfig&) = default;
};

// Copies are deep and independent: tree, store, exterior key, configuration
// (the shapes themselves are immutable and shared).
struct CDEngine {
  QTNode quadtree;  // its box is the engine's box
  HazardStore hazards{SlotZero::Reserved};
  HazardKey exterior_key;
  CDEConfig config;
};

// Entry points: a broken invariant comes back as an Invariant error with the
// engine's fixed message. Shapes given to the queries are already placed.
Result<CDEngine> new_cd_engine(const Rect& box, std::vector<Hazard> hazards, const CDEConfig& config);
// The hazard's shape must be set.
Result<void> register_hazard(CDEngine& engine, Hazard hazard);
Result<Hazard> deregister_hazard(CDEngine& engine, const HazardEntity& entity);
Result<void> restore_dynamic_hazards(CDEngine& engine, const std::vector<Hazard>& target);

Result<bool> detect_poly_collision(const CDEngine& engine, const SimplePolygon& shape);
// Skips the hazards whose keys are in the set.
Result<bool> detect_poly_collision_filtered(const CDEngine& engine, const SimplePolygon& shape,
                                            const HazardKeySet& filter);
Result<bool> detect_poly_collision_ignoring(const CDEngine& engine, const SimplePolygon& shape, HazardKey ignored);
// Whether the fail-fast poles or the piers of the surrogate, moved by t,
// touch a hazard; false proves nothing.
Result<bool> surrogate_collides(const QTNode& root, const SPSurrogate& surrogate, const Transformation& t);
Result<void> collect_shape_collisions(const CDEngine& engine, const SimplePolygon& shape,
                                      HazardCollector& collector);
// True when the callback asked to stop.
Result<bool> collect_shape_collisions_until(const CDEngine& engine, const SimplePolygon& shape,
                                            HazardCollector& collector, HazardCallback callback);

std::optional<HazardKey> placed_item_hazard_key(const CDEngine& engine, PlacedItemKey pk);
// The deepest node, descending through the first child whose box contains box.
const QTNode& virtual_root(const CDEngine& engine, const Rect& box);
// Containment between two outlines that do not cross; for the exterior,
// whether the shape lies outside the container's outline.
bool collides_by_containment(const SimplePolygon& shape, const SimplePolygon& hazard_shape,
                             const HazardEntity& entity);
// Copies (sharing the shapes) of the dynamic hazards, in slot order.
std::vector<Hazard> dynamic_hazards(const CDEngine& engine);

namespace inner {
CDEngine new_cd_engine(const Rect& box, std::vector<Hazard> hazards, const CDEConfig& config);
HazardKey register_hazard(CDEngine& engine, Hazard hazard);
Hazard deregister_hazard(CDEngine& engine, const HazardEntity& entity);
void restore_dynamic_hazards(CDEngine& engine, const std::vector<Hazard>& target);
bool detect_poly_collision(const CDEngine& engine, const SimplePolygon& shape);
bool detect_poly_collision_filtered(const CDEngine& engine, const SimplePolygon& shape, const HazardKeySet& filter);
bool detect_poly_collision_ignoring(const CDEngine& engine, const SimplePolygon& shape, HazardKey ignored);
bool surrogate_collides(const QTNode& root, const SPSurrogate& surrogate, const Transformation& t);
void collect_shape_collisions(const CDEngine& engine, const SimplePolygon& shape, HazardCollector& collector);
bool collect_shape_collisions_until(const CDEngine& engine, const SimplePolygon& shape, HazardCollector& collector,
                                    HazardCallback callback);
}  // namespace inner

}  // namespace torvane::collision
