// The strip-packing instance: the items with their demands, imported in
// parallel from the caller's description and checked, and the strip of
// fixed height with its initial width, from which the container is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision/container.hpp"
#include "collision/item.hpp"

namespace torvane::collision {

struct SPInstanceInput {
  std::string name;  // a label; not checked, not kept
  std::vector<ItemInput> items;
  float min_item_separation = 0.0f;
  float strip_height = 0.0f;
};

struct Strip {
  CDEConfig cde_config;
  float height = 0.0f;
  float width = 0.0f;
  // No simplification, no closing; offset by half the separation when it is above 0.
  ShapeModificationConfig modification;
};

// Immutable once built; copies share the items.
struct SPInstance {
  std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items;  // (item, demand >= 1) by item index
  Strip strip;  // the base strip; its width is the initial width
};

// The system's surrogate settings: pole generation stops at 64 poles, at 16
// covering 80 % or at 8 covering 90 %; no fail-fast piers; fail-fast poles
// covering half the area.
inline SPSurrogateConfig system_surrogate_config() { return {{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 0, 0.5f}; }
// Quadtree depth 4, edge threshold 64, the system's surrogates.
inline CDEConfig system_cde_config() { return CDEConfig{4, 64, system_surrogate_config()}; }
// What the optimizer imports its items with: simplification 0.001, closing
// (0.01, 0.01), no offset.
inline ImportConfig optimizer_import_config() {
  ImportConfig c;
  c.cde_config = system_cde_config();
  c.modification.max_area_change = 0.001f;
  c.modification.concavity_closing = std::pair<float, float>{0.01f, 0.01f};
  return c;
}

// Entry points: input errors as Input, broken invariants as Invariant.
// The items are imported on at most `threads` threads (0: as many as the
// machine has); the result does not depend on the number.
Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads = 0);
// Asked before the shapes of each distinct item are prepared: true stops
// the build.
using ImportStopTest = std::function<bool()>;
// build_sp_instance, failing with the input error "instance preparation
// stopped" when `stop` fired first.
Result<SPInstance> build_sp_instance_until(ImportConfig config, const SPInstanceInput& input,
                                           const ImportStopTest& stop, std::size_t threads = 0);
Result<SPInstance> new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items,
                                   Strip strip);
std::uint64_t total_item_demand(const SPInstance& instance);
Result<Container> container_from_strip(const Strip& strip);

namespace inner {
using ItemImporter =
    std::function<Result<std::shared_ptr<const Item>>(const ImportConfig&, const ItemInput&, std::uint64_t)>;
// The same with the item import given, so a test can break an invariant inside a task.
Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads,
                                     const ItemImporter& import, const ImportStopTest& stop = {});
SPInstance new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items, Strip strip);
Result<Container> container_from_strip(const Strip& strip);
}  // namespace inner

}  // namespace torvane::collision
