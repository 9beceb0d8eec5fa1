/*
 * Keeps hazards in two places, a keyed store and a quadtree whose entries carry the store's keys,
 * and answers whether an outline meets one of them. A polygon query checks the root box, narrows
 * to a deep node enclosing the shape, tests the edges there, and only then looks for containment,
 * which relies on no edges crossing. Detecting queries stop at the first hit; collecting ones go
 * on until the callback asks to stop. Store and tree must change together, since keys found in the
 * tree are looked up in the store. The functions in `inner` do the work, and their outer namesakes
 * run them under guard_invariants.
 */
#include "collision/cd_engine.hpp"

#include <algorithm>
#include <compare>
#include <utility>

namespace torvane::collision {
namespace {

using Kind = HazardPresence::Kind;

// Exact comparison with shared borders allowed. A NaN coordinate makes it false, so such a box
// counts as not contained.
inline bool box_contains(const Rect& outer, const Rect& b) {
  return outer.x_min <= b.x_min && outer.y_min <= b.y_min && b.x_max <= outer.x_max && b.y_max <= outer.y_max;
}

// a at most b, approximately.
inline bool approx_le(float a, float b) {
  const std::partial_ordering c = f32_approx_cmp(a, b);
  return c == std::partial_ordering::less || c == std::partial_ordering::equivalent;
}
// Not the negation of approx_le: an unordered comparison makes both false.
inline bool approx_gt(float a, float b) { return f32_approx_cmp(a, b) == std::partial_ordering::greater; }

inline bool approx_box_contains(const Rect& outer, const Rect& b) {
  return approx_le(outer.x_min, b.x_min) && approx_le(outer.y_min, b.y_min) && approx_le(b.x_max, outer.x_max) &&
         approx_le(b.y_max, outer.y_max);
}

// Calls f with each edge of the outline, in outline order, until it answers true.
template <class F>
inline bool any_edge(const SimplePolygon& shape, F&& f) {
  const std::vector<Point>& p = shape.points;
  const std::size_t n = p.size();
  // Written as k + 1 < n because n - 1 would wrap around for an empty outline.
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (f(Edge{p[k], p[k + 1]})) return true;
  // The closing edge comes last: three points give (p0, p1), (p1, p2), (p2, p0). An empty outline
  // has no edges and answers false.
  return n > 0 && f(Edge{p[n - 1], p[0]});
}

// `query` returns null when an edge hits nothing. `excluded` must leave out the same hazards as
// `query` does, or the containment pass would report one the edge pass had skipped.
template <class Query, class Excluded>
bool detect(const CDEngine& engine, const SimplePolygon& shape, const Query& query, const Excluded& excluded) {
  // Runs before any exclusion, so a shape reaching out of the root box collides even when the
  // exterior's key is excluded.
  if (!box_contains(engine.quadtree.bbox, shape.bbox)) return true;
  // Each edge lies within the shape's box, so the search can start at this node instead of the
  // root.
  const QTNode& vroot = virtual_root(engine, shape.bbox);
  if (any_edge(shape, [&](const Edge& e) { return query(vroot, e) != nullptr; })) return true;
  // No edge crosses a hazard that still counts, so what remains is one outline lying wholly inside
  // the other, or the shape lying outside the container.
  for (const QTHazard& h : vroot.hazards.hazards) {
    if (h.presence.kind == Kind::None || excluded(h.hkey)) continue;
    if (h.presence.kind == Kind::Entire)
      fatal(
          "internal error: entered unreachable code: Entire hazards in the virtual root should have been caught by "
          "the edge intersection tests");
    const Hazard& hazard = inner::slot_at(engine.hazards, h.hkey);
    if (collides_by_containment(shape, *hazard.shape, h.entity)) return true;
  }
  return false;
}

// Returns true only when `report` asks to stop, not when something was found. Each hazard goes
// into the collector before it is reported, so the one that stopped the walk is in there too.
template <class Report>
bool collect_shape(const CDEngine& engine, const SimplePolygon& shape, HazardCollector& collector, Report& report) {
  // Unlike detect, this records the exterior and carries on, as the shape may also meet other
  // hazards.
  if (!box_contains(engine.quadtree.bbox, shape.bbox) && !collector.contains(engine.exterior_key)) {
    const HazardEntity exterior{HazardEntity::Exterior{}};
    collector.insert(engine.exterior_key, exterior);
    if (report(exterior)) return true;
  }
  const QTNode& vroot = virtual_root(engine, shape.bbox);
  if (any_edge(shape, [&](const Edge& e) { return collect_edge_collisions_until(vroot, e, collector, report); }))
    return true;
  for (const QTHazard& h : vroot.hazards.hazards) {
    // Hazards the collector already holds are neither tested nor reported again. This also keeps
    // those found by the edge pass away from the containment test, which assumes outlines that do
    // not cross.
    if (h.presence.kind != Kind::Partial || collector.contains(h.hkey)) continue;
    const Hazard& hazard = inner::slot_at(engine.hazards, h.hkey);
    if (!collides_by_containment(shape, *hazard.shape, h.entity)) continue;
    collector.insert(h.hkey, h.entity);
    if (report(h.entity)) return true;
  }
  return false;
}

// Linear scan over the store; the first match wins, and nullopt means the entity is not
// registered.
std::optional<HazardKey> key_of_entity(const CDEngine& engine, const HazardEntity& entity) {
  for (auto [key, hazard] : engine.hazards)
    if (hazard.entity == entity) return key;
  return std::nullopt;
}

}  // namespace

const QTNode& virtual_root(const CDEngine& engine, const Rect& box) {
  const QTNode* node = &engine.quadtree;
  while (node->has_children()) {
    const QTNode* next = nullptr;
    for (int k = 0; k < 4; ++k)
      if (box_contains(node->children[k].bbox, box)) {
        next = &node->children[k];
        break;
      }
    // The box straddles the children, so this node is the deepest that holds it whole. A box that
    // no child of the root contains, even one reaching outside the root, yields the root.
    if (!next) break;
    node = next;
  }
  return *node;
}

bool collides_by_containment(const SimplePolygon& shape, const SimplePolygon& hazard_shape,
                             const HazardEntity& entity) {
  const Rect& a = shape.bbox;
  const Rect& b = hazard_shape.bbox;
  // The boxes are apart on an axis when the larger minimum exceeds the smaller maximum: for x
  // ranges 0..2 and 3..5, 3 > 2. Ranges that touch, 0..2 and 2..5, give 2 > 2 and are not
  // disjoint.
  const bool disjoint = approx_gt(std::max(a.x_min, b.x_min), std::min(a.x_max, b.x_max)) ||
                        approx_gt(std::max(a.y_min, b.y_min), std::min(a.y_max, b.y_max));
  if (entity.is_exterior()) {
    // The shape collides with the exterior unless it lies inside the
    // container's outline: which, with no crossing edges, needs its box
    // within the container's and one of its inner points inside.
    if (disjoint || !approx_box_contains(b, a)) return true;
    return !polygon_contains_point(hazard_shape, shape.poi.center);
  }
  if (disjoint) return false;
  // Without crossings, one inner point settles the matter for the whole outline. The smaller box
  // tells which shape could be the inner one, and that shape's point is tested against the other.
  if (approx_box_contains(b, a)) return polygon_contains_point(hazard_shape, shape.poi.center);
  if (approx_box_contains(a, b)) return polygon_contains_point(shape, hazard_shape.poi.center);
  // Boxes that overlap with neither holding the other rule out containment.
  return false;
}

std::optional<HazardKey> placed_item_hazard_key(const CDEngine& engine, PlacedItemKey pk) {
  for (auto [key, hazard] : engine.hazards)
    if (const HazardEntity::PlacedItem* p = hazard.entity.placed_item(); p && p->pk == pk) return key;
  return std::nullopt;
}

std::vector<Hazard> dynamic_hazards(const CDEngine& engine) {
  std::vector<Hazard> out;
  for (auto [key, hazard] : engine.hazards)
    if (hazard.dynamic) out.push_back(hazard);
  return out;
}

namespace inner {

HazardKey register_hazard(CDEngine& engine, Hazard hazard) {
  // Shape and entity are taken out first because the hazard is moved into the store, which must
  // come before the tree: the tree entry needs the key.
  std::shared_ptr<const SimplePolygon> shape = hazard.shape;
  const HazardEntity entity = hazard.entity;
  const HazardKey key = inner::slot_insert(engine.hazards, std::move(hazard));
  std::vector<Edge> edges;
  edges.reserve(shape->points.size());
  // Answering false each time makes any_edge visit the whole outline, so the root's entry starts
  // with the full list of edges.
  any_edge(*shape, [&](const Edge& e) {
    edges.push_back(e);
    return false;
  });
  inner::register_hazard(engine.quadtree, QTHazard{HazardPresence::partial(std::move(edges)), shape->bbox, entity, key},
                         engine.hazards);
  return key;
}

CDEngine new_cd_engine(const Rect& box, std::vector<Hazard> hazards, const CDEConfig& config) {
  CDEngine engine;
  engine.quadtree = QTNode(box, config.quadtree_depth, config.edge_threshold);
  engine.config = config;
  for (Hazard& h : hazards) inner::register_hazard(engine, std::move(h));
  // Looked up once all hazards are in; collect_shape later uses this key to record shapes that
  // leave the root box.
  std::optional<HazardKey> exterior = key_of_entity(engine, HazardEntity{HazardEntity::Exterior{}});
  if (!exterior) fatal("No exterior hazard registered in the CDE");
  engine.exterior_key = *exterior;
  return engine;
}

Hazard deregister_hazard(CDEngine& engine, const HazardEntity& entity) {
  // The lookup precedes any change, so an unknown entity leaves the engine untouched.
  std::optional<HazardKey> key = key_of_entity(engine, entity);
  if (!key) fatal("Cannot deregister hazard that is not registered");
  collision::deregister_hazard(engine.quadtree, *key);
  // The key was just found in the store, so the removed slot is dereferenced without a check.
  return std::move(*engine.hazards.remove(*key));
}

// Brings the dynamic hazards to `target` by applying only the difference; hazards that are not
// dynamic stay. Matching is by entity alone, so a matched hazard keeps its key and its registered
// shape. With A, B, C registered and B, D wanted, B is struck from `current`, A and C are removed,
// and D is registered.
void restore_dynamic_hazards(CDEngine& engine, const std::vector<Hazard>& target) {
  struct Current {
    HazardKey key;
    const HazardEntity* entity;
  };
  // The entity pointers reach into the store, so they are read only in the matching loop, before
  // any removal.
  std::vector<Current> current;
  for (auto [key, hazard] : engine.hazards)
    if (hazard.dynamic) current.push_back({key, &hazard.entity});
  std::vector<const Hazard*> to_add;
  for (const Hazard& h : target) {
    auto it = std::find_if(current.begin(), current.end(), [&](const Current& c) { return *c.entity == h.entity; });
    if (it == current.end()) {
      to_add.push_back(&h);
    } else {
      *it = current.back();
      current.pop_back();
    }
  }
  for (const Current& c : current) {
    if (!engine.hazards.remove(c.key)) fatal("Cannot deregister hazard that is not registered");
    collision::deregister_hazard(engine.quadtree, c.key);
  }
  for (const Hazard* h : to_add) inner::register_hazard(engine, *h);
}

bool detect_poly_collision(const CDEngine& engine, const SimplePolygon& shape) {
  return detect(
      engine, shape, [](const QTNode& n, const Edge& e) { return inner::collides_edge(n, e); },
      [](HazardKey) { return false; });
}

bool detect_poly_collision_filtered(const CDEngine& engine, const SimplePolygon& shape, const HazardKeySet& filter) {
  return detect(
      engine, shape, [&](const QTNode& n, const Edge& e) { return inner::collides_edge_filtered(n, e, filter); },
      [&](HazardKey k) { return filter.contains(k); });
}

bool detect_poly_collision_ignoring(const CDEngine& engine, const SimplePolygon& shape, HazardKey ignored) {
  return detect(
      engine, shape, [=](const QTNode& n, const Edge& e) { return inner::collides_edge_ignoring(n, e, ignored); },
      [=](HazardKey k) { return k == ignored; });
}

// Tests against the given node directly, without the root box check or the containment pass of the
// polygon queries.
bool surrogate_collides(const QTNode& root, const SPSurrogate& surrogate, const Transformation& t) {
  // Only the centre is moved and the radius is kept, which presumes that t preserves lengths.
  for (const Circle& pole : fail_fast_poles(surrogate))
    if (inner::collides_circle(root, Circle{inner::transform_point(t, pole.center), pole.radius})) return true;
  // Taken by value because transform_edge changes the edge in place, and the surrogate must stay
  // as it is.
  for (Edge pier : surrogate.piers) {
    inner::transform_edge(pier, t);
    if (inner::collides_edge(root, pier)) return true;
  }
  return false;
}

void collect_shape_collisions(const CDEngine& engine, const SimplePolygon& shape, HazardCollector& collector) {
  // Never asks to stop, so the collection runs to its end and the result of collect_shape carries
  // no information.
  auto go_on = [](const HazardEntity&) { return false; };
  HazardCallback report(go_on);
  collect_shape(engine, shape, collector, report);
}

bool collect_shape_collisions_until(const CDEngine& engine, const SimplePolygon& shape, HazardCollector& collector,
                                    HazardCallback callback) {
  return collect_shape(engine, shape, collector, callback);
}

}  // namespace inner

Result<CDEngine> new_cd_engine(const Rect& box, std::vector<Hazard> hazards, const CDEConfig& config) {
  return guard_invariants([&] { return inner::new_cd_engine(box, std::move(hazards), config); });
}
Result<void> register_hazard(CDEngine& engine, Hazard hazard) {
  // The new key is dropped here; for a placed item, placed_item_hazard_key finds it again.
  return guard_invariants([&] { inner::register_hazard(engine, std::move(hazard)); });
}
Result<Hazard> deregister_hazard(CDEngine& engine, const HazardEntity& entity) {
  return guard_invariants([&] { return inner::deregister_hazard(engine, entity); });
}
Result<void> restore_dynamic_hazards(CDEngine& engine, const std::vector<Hazard>& target) {
  return guard_invariants([&] { inner::restore_dynamic_hazards(engine, target); });
}
Result<bool> detect_poly_collision(const CDEngine& engine, const SimplePolygon& shape) {
  return guard_invariants([&] { return inner::detect_poly_collision(engine, shape); });
}
Result<bool> detect_poly_collision_filtered(const CDEngine& engine, const SimplePolygon& shape,
                                            const HazardKeySet& filter) {
  return guard_invariants([&] { return inner::detect_poly_collision_filtered(engine, shape, filter); });
}
Result<bool> detect_poly_collision_ignoring(const CDEngine& engine, const SimplePolygon& shape, HazardKey ignored) {
  return guard_invariants([&] { return inner::detect_poly_collision_ignoring(engine, shape, ignored); });
}
Result<bool> surrogate_collides(const QTNode& root, const SPSurrogate& surrogate, const Transformation& t) {
  return guard_invariants([&] { return inner::surrogate_collides(root, surrogate, t); });
}
Result<void> collect_shape_collisions(const CDEngine& engine, const SimplePolygon& shape,
                                      HazardCollector& collector) {
  return guard_invariants([&] { inner::collect_shape_collisions(engine, shape, collector); });
}
Result<bool> collect_shape_collisions_until(const CDEngine& engine, const SimplePolygon& shape,
                                            HazardCollector& collector, HazardCallback callback) {
  return guard_invariants([&] { return inner::collect_shape_collisions_until(engine, shape, collector, callback); });
}

}  // namespace torvane::collision
