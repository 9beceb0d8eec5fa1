// Shared fixtures of the container, item, layout, instance and problem
// tests: the settings the optimizer imports with, and item inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/item.hpp"

namespace torvane::collision::testing {

inline SPSurrogateConfig system_surrogate_config() { return {{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 0, 0.5f}; }

inline CDEConfig system_cde_config() { return CDEConfig{4, 64, system_surrogate_config()}; }

// The optimizer's settings: simplification 0.001, closing (0.01, 0.01), no offset.
inline ImportConfig optimizer_import_config() {
  ImportConfig c;
  c.cde_config = system_cde_config();
  c.modification.max_area_change = 0.001f;
  c.modification.concavity_closing = std::pair<float, float>{0.01f, 0.01f};
  return c;
}

// No modification at all: collision shapes equal the centred outlines.
inline ImportConfig plain_import_config() {
  ImportConfig c;
  c.cde_config = system_cde_config();
  return c;
}

inline ItemInput rectangle_item(std::uint64_t id, std::uint64_t demand, float w, float h) {
  ItemInput in;
  in.id = id;
  in.demand = demand;
  in.shape.value = ShapeInput::Rectangle{0.0f, 0.0f, w, h};
  return in;
}

inline ItemInput outline_item(std::uint64_t id, std::uint64_t demand, std::vector<Point> points) {
  ItemInput in;
  in.id = id;
  in.demand = demand;
  in.shape.value = ShapeInput::Outline{std::move(points)};
  return in;
}

}  // namespace torvane::collision::testing
