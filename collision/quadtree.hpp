// The quadtree over the engine's box that indexes every registered hazard:
// each node knows for each hazard reaching into it whether it covers the
// node entirely or crosses it (then with its own copy of the edges that
// touch the node), so edge and circle queries test only a few local edges.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "collision/hazard_collector.hpp"
#include "collision/hazards.hpp"
#include "collision/primitives.hpp"

namespace torvane::collision {

struct QTNode {
  QTHazardVec hazards;
  Rect bbox;
  // Absent, or the four children in quadrant order (upper right, upper
  // left, lower left, lower right), allocated as one block.
  std::unique_ptr<QTNode[]> children;
  std::uint8_t level = 0;  // further splits allowed below this node
  std::uint8_t edge_threshold = 0;

  QTNode() = default;
  QTNode(Rect box, std::uint8_t level, std::uint8_t edge_threshold)
      : bbox(box), level(level), edge_threshold(edge_threshold) {}
  // Copies are deep: the whole subtree with its own entries.
  QTNode(const QTNode& o);
  QTNode& operator=(const QTNode& o);
  QTNode(QTNode&&) noexcept = default;
  QTNode& operator=(QTNode&&) noexcept = default;
  ~QTNode() = default;

  bool has_children() const { return children != nullptr; }
};

// Which of the four child boxes the edge touches.
std::array<bool, 4> touched_quadrants(const Edge& edge, const Rect& node_box, const std::array<Rect, 4>& quadrants);

// The collecting edge queries; they cannot fail. The _until form returns
// true when the callback asked to stop.
void collect_edge_collisions(const QTNode& node, const Edge& edge, HazardCollector& collector);
bool collect_edge_collisions_until(const QTNode& node, const Edge& edge, HazardCollector& collector,
                                   HazardCallback callback);

// Removes every entry with this key from the node and its descendants and
// drops the children of a node left without Partial entries.
void deregister_hazard(QTNode& node, HazardKey key);

// Entry points: a broken invariant comes back as an Invariant error. The
// entity pointers of the first-hit queries point into the tree and stay
// valid until it next changes; nullptr means no hazard was found.
Result<void> register_hazard(QTNode& node, QTHazard entry, const HazardStore& store);
Result<std::array<QTHazard, 4>> constrict(const QTHazard& entry, const std::array<Rect, 4>& quadrants,
                                          const HazardStore& store);
Result<const HazardEntity*> collides_edge(const QTNode& node, const Edge& edge);
Result<const HazardEntity*> collides_edge_filtered(const QTNode& node, const Edge& edge,
                                                   const HazardKeySet& filter);
Result<const HazardEntity*> collides_edge_ignoring(const QTNode& node, const Edge& edge, HazardKey ignored);
Result<const HazardEntity*> collides_circle(const QTNode& node, const Circle& circle);
// True when the callback asked to stop.
Result<bool> collect_circle_collisions_until(const QTNode& node, const Circle& circle, HazardCollector& collector,
                                             HazardCallback callback);

namespace inner {
void register_hazard(QTNode& node, QTHazard entry, const HazardStore& store);
std::array<QTHazard, 4> constrict(const QTHazard& entry, const std::array<Rect, 4>& quadrants,
                                  const HazardStore& store);
const HazardEntity* collides_edge(const QTNode& node, const Edge& edge);
const HazardEntity* collides_edge_filtered(const QTNode& node, const Edge& edge, const HazardKeySet& filter);
const HazardEntity* collides_edge_ignoring(const QTNode& node, const Edge& edge, HazardKey ignored);
const HazardEntity* collides_circle(const QTNode& node, const Circle& circle);
bool collect_circle_collisions_until(const QTNode& node, const Circle& circle, HazardCollector& collector,
                                     HazardCallback callback);
}  // namespace inner

}  // namespace torvane::collision
