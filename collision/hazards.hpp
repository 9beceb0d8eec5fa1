// Hazards: everything an item may not overlap (the container's exterior, its
// quality-zone shapes, the items already placed), how one is present in a
// quadtree node, and the callback through which collecting queries report
// each hazard they find.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "collision/d_transformation.hpp"
#include "collision/primitives.hpp"
#include "collision/simple_polygon.hpp"
#include "collision/slot_map.hpp"

namespace torvane::collision {

// What a hazard stands for; compared field by field, floats exactly.
struct HazardEntity {
  struct PlacedItem {
    std::uint64_t item_id = 0;
    PlacedItemKey pk;
    DTransformation d_transf;
    friend bool operator==(const PlacedItem&, const PlacedItem&) = default;
  };
  struct Exterior {
    friend bool operator==(const Exterior&, const Exterior&) = default;
  };
  struct ZeroQualityShape {
    std::uint64_t shape_idx = 0;
    friend bool operator==(const ZeroQualityShape&, const ZeroQualityShape&) = default;
  };
  struct QualityZoneShape {
    std::uint64_t quality = 0;  // 1 to 9
    std::uint64_t shape_idx = 0;
    friend bool operator==(const QualityZoneShape&, const QualityZoneShape&) = default;
  };

  std::variant<PlacedItem, Exterior, ZeroQualityShape, QualityZoneShape> value{Exterior{}};

  HazardEntity() = default;
  HazardEntity(PlacedItem v) : value(v) {}
  HazardEntity(Exterior v) : value(v) {}
  HazardEntity(ZeroQualityShape v) : value(v) {}
  HazardEntity(QualityZoneShape v) : value(v) {}

  bool is_exterior() const { return std::holds_alternative<Exterior>(value); }
  const PlacedItem* placed_item() const { return std::get_if<PlacedItem>(&value); }
  friend bool operator==(const HazardEntity&, const HazardEntity&) = default;
};

// One registered hazard. The shape is in container coordinates; for the
// exterior it is the container's outline and the hazard lies outside it.
struct Hazard {
  HazardEntity entity;
  std::shared_ptr<const SimplePolygon> shape;
  bool dynamic = false;  // placed items; the container's hazards are fixed
};

using HazardStore = SlotMap<HazardKey, Hazard>;

// How a hazard is present in a node's box. The kind's value is its rank in
// a node's list, where higher ranks come first.
struct HazardPresence {
  enum class Kind : std::uint8_t { None = 0, Partial = 1, Entire = 2 };
  Kind kind = Kind::None;
  std::vector<Edge> edges;  // Partial: the outline's edges touching the box, in outline order

  static HazardPresence none() { return {}; }
  static HazardPresence entire() { return {Kind::Entire, {}}; }
  static HazardPresence partial(std::vector<Edge> edges) { return {Kind::Partial, std::move(edges)}; }
  std::uint8_t rank() const { return static_cast<std::uint8_t>(kind); }
  bool is_partial() const { return kind == Kind::Partial; }
};

// A hazard as one node holds it.
struct QTHazard {
  HazardPresence presence;
  Rect edges_bbox;  // Partial: the box pre-testing the edges
  HazardEntity entity;
  HazardKey hkey;
};

// A node's hazards, Entire first, then Partial, then None.
struct QTHazardVec {
  std::vector<QTHazard> hazards;
  std::uint64_t n_edges = 0;  // edges held by the Partial entries
};

// A collecting query's report of one newly found hazard: true asks the query
// to stop. A non-owning reference to the caller's function object, so a
// query call allocates nothing; it must not outlive the object it refers to.
class HazardCallback {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, HazardCallback> &&
             std::is_invocable_r_v<bool, F&, const HazardEntity&>)
  HazardCallback(F&& f)  // NOLINT: implicit, so a lambda can be passed directly
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, const HazardEntity& e) -> bool {
          return (*static_cast<std::remove_reference_t<F>*>(o))(e);
        }) {}

  bool operator()(const HazardEntity& e) const { return call_(obj_, e); }

 private:
  void* obj_;
  bool (*call_)(void*, const HazardEntity&);
};

}  // namespace torvane::collision
