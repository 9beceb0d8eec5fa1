// The region items are packed into: its outline, its quality zones (regions
// of lower quality where only items accepting that quality may lie) and the
// base collision engine holding those fixed hazards, which every layout of
// the container copies; plus the check of an item's minimum quality.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "collision/cd_engine.hpp"
#include "collision/original_shape.hpp"

namespace torvane::collision {

// Qualities are 0 (the lowest) to N_QUALITIES - 1.
inline constexpr std::uint64_t N_QUALITIES = 10;

struct QualityZone {
  std::uint64_t quality = 0;
  std::vector<std::shared_ptr<const OriginalShape>> original_shapes;
  // In the order of original_shapes; shape k is shape_idx k of the hazards.
  std::vector<std::shared_ptr<const SimplePolygon>> collision_shapes;
};

// Immutable once built. Copies share the shapes and the base engine, and
// sharing the base engine is what makes two containers the same container.
struct Container {
  std::array<std::optional<QualityZone>, N_QUALITIES> quality_zones;  // slot q: the zone of quality q
  std::shared_ptr<const OriginalShape> original_shape;
  std::shared_ptr<const SimplePolygon> collision_shape;  // no surrogate
  std::shared_ptr<const CDEngine> base_cde;               // the fixed hazards only
};

// Entry point: input errors as Input, broken invariants as Invariant.
Result<Container> new_container(OriginalShape outline, std::vector<QualityZone> zones, const CDEConfig& config);

// An item's min_quality, when present, must be below N_QUALITIES.
Result<void> check_min_quality(std::optional<std::uint64_t> min_quality);

// The box made square by growing its shorter side equally at both ends.
Rect square_engine_box(const Rect& box);

// Whether the two containers share one base engine.
inline bool same_container(const Container& a, const Container& b) { return a.base_cde == b.base_cde; }

}  // namespace torvane::collision
