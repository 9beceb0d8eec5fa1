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

// Entry points: input errors as Input, broken invariants as Invariant.
// The items are imported on at most `threads` threads (0: as many as the
// machine has); the result does not depend on the number.
Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads = 0);
Result<SPInstance> new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items,
                                   Strip strip);
std::uint64_t total_item_demand(const SPInstance& instance);
Result<Container> container_from_strip(const Strip& strip);

namespace inner {
using ItemImporter =
    std::function<Result<std::shared_ptr<const Item>>(const ImportConfig&, const ItemInput&, std::uint64_t)>;
// The same with the item import given, so a test can break an invariant inside a task.
Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads,
                                     const ItemImporter& import);
SPInstance new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items, Strip strip);
Result<Container> container_from_strip(const Strip& strip);
}  // namespace inner

}  // namespace torvane::collision
