// Turns one DXF drawing entity into polylines in millimetres, with the flat
// test of extrusion directions, the tally of entities left out and the
// grouping of feature-layer polylines that the DXF reader and its block
// expansion share.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "geometry/curve.hpp"
#include "io/dxf_model.hpp"
#include "io/layers.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// The result of converting one entity.
struct EntityConversion {
  // Polylines in millimetres; empty for a degenerate arc, circle or ellipse.
  struct Converted {
    std::vector<kernel::Pline> plines;
  };
  // Left out for a reason worth telling: type and reason are fixed texts.
  struct Skipped {
    std::string type;
    std::string reason;
  };
  // A kind the reader does not convert, under its type text.
  struct Unsupported {
    std::string type;
  };
  std::variant<Converted, Skipped, Unsupported> value;
};

// Counts of what was left out, by (type text, reason text), ordered by the
// bytes of the type and then of the reason (a shorter text that begins a
// longer one comes first, so the empty reason leads).
class SkipTally {
 public:
  using Key = std::pair<std::string, std::string>;

  void add(std::string_view type, std::string_view reason, std::size_t count = 1);
  void add(const SkipTally& other);
  const std::map<Key, std::size_t>& counts() const { return counts_; }
  bool empty() const { return counts_.empty(); }

 private:
  std::map<Key, std::size_t> counts_;
};

// The polylines of one feature layer during a read: the rule the layer had
// when first met (its depth still in the drawing's terms), the name as first
// met, and the polylines in the order met.
struct FeatureLayerGroup {
  LayerRule::Feature rule;
  std::string name;
  std::vector<kernel::Pline> plines;
};

// Appends the polylines to the group whose name equals `name` with ASCII
// letters compared without case, or appends a new group with the rule.
void add_feature_contours(std::vector<FeatureLayerGroup>& groups, std::string_view name,
                          const LayerRule::Feature& rule, std::vector<kernel::Pline> plines);

struct ExtrusionFlatness {
  bool flat = false;
  // -1 when a flat direction points down (the entity is seen mirrored in x).
  int mirror_sign = 1;
};

// Flat: non-zero finite length and hypot(x, y) / length <= 1e-6.
ExtrusionFlatness is_flat_extrusion(const DxfVec3& extrusion);

// One entity at `scale` millimetres per drawing unit; curves are flattened
// at that size within 0.01 mm. `vertex_limit` bounds what a curve may
// flatten to (a result longer than the limit means it was cut short).
// INSERTs are expanded elsewhere and give an empty conversion here.
EntityConversion convert_dxf_entity(const DxfEntity& entity, double scale,
                                    std::size_t vertex_limit = geometry::no_vertex_limit);

}  // namespace torvane::io
