// Shared fixtures of the container, item, layout, instance and problem
// tests: the import settings without any modification, and item inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/instance.hpp"
#include "collision/item.hpp"

namespace torvane::collision::testing {

using collision::optimizer_import_config;
using collision::system_cde_config;
using collision::system_surrogate_config;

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
