// Items: one kind of part to pack, as the caller describes it (outline,
// allowed rotations and mirror axes, minimum quality) and as the engine keeps
// it: the outline centred on its centroid, its orientations, and the
// collision shape derived from it with its fail-fast surrogate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "collision/cd_engine.hpp"
#include "collision/orientation.hpp"
#include "collision/original_shape.hpp"

namespace torvane::collision {

struct ShapeInput {
  struct Rectangle {
    float x_min = 0.0f;
    float y_min = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
  };
  struct Outline {
    std::vector<Point> points;
  };
  struct PolygonWithHoles {
    std::vector<Point> outer;
    std::vector<std::vector<Point>> holes;
  };
  struct MultiPolygon {
    std::vector<PolygonWithHoles> polygons;  // never accepted
  };
  std::variant<Rectangle, Outline, PolygonWithHoles, MultiPolygon> value{Outline{}};
};

struct RotationInput {
  struct Continuous {};
  struct Step {
    float step = 0.0f;  // degrees: every multiple of it
  };
  struct Discrete {
    std::vector<float> angles;  // degrees
  };
  std::variant<Continuous, Step, Discrete> value{Continuous{}};
};

struct ItemInput {
  std::uint64_t id = 0;      // the caller's; becomes external_id
  std::uint64_t demand = 0;  // read by the instance, not here
  ShapeInput shape;
  RotationInput rotations;
  std::vector<float> reflection_axis_angles;  // degrees; empty: never mirrored
  std::optional<std::uint64_t> min_quality;
};

struct ImportConfig {
  CDEConfig cde_config;  // its item_surrogate_config is given to every collision shape
  ShapeModificationConfig modification;
};

// Immutable; shared as std::shared_ptr<const Item>.
struct Item {
  std::optional<std::uint64_t> min_quality;  // below N_QUALITIES
  OrientationSet orientations;
  std::shared_ptr<const OriginalShape> original_shape;
  // The centred, modified outline with its surrogate; every placement
  // applies to this shape.
  std::shared_ptr<const SimplePolygon> collision_shape;
  std::uint64_t id = 0;  // the item index: its position in the instance
  std::uint64_t external_id = 0;
  SPSurrogateConfig surrogate_config;
};

// Entry points: input errors as Input, broken invariants as Invariant.
Result<std::shared_ptr<const Item>> import_item(const ImportConfig& config, const ItemInput& input,
                                                std::uint64_t index);
Result<Item> new_item(std::uint64_t index, std::uint64_t external_id, OriginalShape original,
                      OrientationSet orientations, std::optional<std::uint64_t> min_quality,
                      const ImportConfig& config);

namespace inner {
Result<std::shared_ptr<const Item>> import_item(const ImportConfig& config, const ItemInput& input,
                                                std::uint64_t index);
Result<Item> new_item(std::uint64_t index, std::uint64_t external_id, OriginalShape original,
                      OrientationSet orientations, std::optional<std::uint64_t> min_quality,
                      const ImportConfig& config);
// The allowed rotations in radians, from degrees; Fixed when only 0 remains.
Result<RotationSet> rotation_set_from_input(const RotationInput& input);
// The axes in radians, each brought into [0, 180) degrees first.
Result<std::vector<float>> reflection_axes_from_degrees(const std::vector<float>& axes);
// (1 / 6A) x sum of the cross terms, from the stored vertices and area.
Point polygon_centroid(const SimplePolygon& poly);
// Whether two inputs describe the same outline, bit for bit: items made
// from them with one configuration get the same shapes.
bool same_item_shape(const ItemInput& a, const ItemInput& b);
// A hash that same_item_shape's equal inputs share.
std::size_t item_shape_hash(const ItemInput& input);
// The item of `input` (whose shape is `twin`'s, as same_item_shape tells)
// with `twin`'s original and collision shapes shared, not prepared again;
// its own orientations, minimum quality and ids.
Result<std::shared_ptr<const Item>> import_item_like(const ItemInput& input, std::uint64_t index, const Item& twin);
}  // namespace inner

}  // namespace torvane::collision
