/*
 * Turns a caller's item list into a checked strip-packing instance and builds the container from
 * its strip. Items without demand are dropped, and the position an item then has is its index from
 * there on. Inputs with the same outline form a group whose first member is imported in the
 * parallel loop; the others borrow its shapes once the loop is over. Tasks report import failures
 * through one shared FirstFailure. The strip's width comes last, as it needs the areas of the
 * imported items.
 */
#include "collision/instance.hpp"

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel.hpp"

namespace torvane::collision {
namespace {

// The first failure recorded by any task; later ones are dropped.
class FirstFailure {
 public:
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  void record(CollisionError error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) return;
    error_ = std::move(error);
    failed_.store(true, std::memory_order_release);
  }
  // To be called once: the optional stays engaged after the move, so a second call would return an
  // error with a moved-from message.
  std::optional<CollisionError> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(error_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::optional<CollisionError> error_;
};

}  // namespace

namespace inner {

Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads,
                                     const ItemImporter& import, const ImportStopTest& stop) {
  const float separation = input.min_item_separation;
  if (!(std::isfinite(separation) && !(separation < 0.0f)))
    return input_error("min_item_separation must be finite and nonnegative");

  std::unordered_set<std::uint64_t> ids;
  for (const ItemInput& in : input.items)
    if (!ids.insert(in.id).second) return input_error("item IDs must be unique");

  // Pointers into input.items, which must stay unchanged until the build ends. Demands 2, 0, 1
  // leave two entries, and the third item gets index 1.
  std::vector<const ItemInput*> kept;
  for (const ItemInput& in : input.items)
    if (in.demand >= 1) kept.push_back(&in);

  // With a separation of 3, items grow by 1.5 and the container shrinks by 1.5, so two items stay
  // 3 apart and an item stays 3 from the wall.
  const std::optional<float> offset =
      separation > 0.0f ? std::optional<float>(separation / 2.0f) : std::optional<float>();
  config.modification.offset_distance = offset;

  // Inputs of one outline are prepared once: the first is imported, the
  // others share its shapes.
  std::vector<std::size_t> first_of(kept.size());
  std::vector<std::size_t> leaders;
  {
    // Holds leaders only, by shape hash. Different shapes may share a hash, so a hit counts only
    // after same_item_shape agrees.
    std::unordered_multimap<std::size_t, std::size_t> seen;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      first_of[i] = i;
      const std::size_t h = inner::item_shape_hash(*kept[i]);
      for (auto [it, end] = seen.equal_range(h); it != end; ++it)
        if (inner::same_item_shape(*kept[it->second], *kept[i])) {
          first_of[i] = it->second;
          break;
        }
      if (first_of[i] == i) {
        seen.emplace(h, i);
        leaders.push_back(i);
      }
    }
  }

  std::vector<std::shared_ptr<const Item>> items(kept.size());
  FirstFailure failure;
  std::atomic<bool> stopped{false};
  auto task = [&](std::size_t k) -> base::IndexResult {
    // After a failure the remaining tasks return success without work; the recorded error alone
    // decides the outcome.
    if (failure.failed()) return {};
    // One dense outline can take a good part of a second to prepare.
    if (stopped.load(std::memory_order_relaxed) || (stop && stop())) {
      stopped.store(true, std::memory_order_relaxed);
      return torvane::unexpected<base::Error>(base::Error{"stopped"});
    }
    const std::size_t i = leaders[k];
    try {
      // The index passed is the one in kept, not k: it becomes the item's id, which
      // new_sp_instance compares with its position.
      auto item = import(config, *kept[i], i);
      if (!item) {
        failure.record(std::move(item).error());
        return torvane::unexpected<base::Error>(base::Error{"item import failed"});
      }
      items[i] = std::move(*item);
    } catch (const InvariantError& e) {
      failure.record(CollisionError{CollisionErrorKind::Invariant, e.what()});
      return torvane::unexpected<base::Error>(base::Error{"item import failed"});
    } catch (const std::exception& e) {
      failure.record(CollisionError{CollisionErrorKind::Invariant, e.what()});
      return torvane::unexpected<base::Error>(base::Error{"item import failed"});
    }
    return {};
  };
  base::IndexResult loop = base::parallel_for(0, leaders.size(), threads, base::IndexBody(task));
  // Tested before the loop's own error, because a stopped task returns an error that would
  // otherwise come out as Invariant below. A recorded import failure takes precedence.
  if (stopped.load() && !failure.failed()) return input_error("instance preparation stopped");
  // Runs after the loop, when the leaders' items exist to be copied from.
  for (std::size_t i = 0; i < kept.size() && loop && !failure.failed(); ++i) {
    if (first_of[i] == i) continue;
    auto item = inner::import_item_like(*kept[i], i, *items[first_of[i]]);
    if (!item) failure.record(std::move(item).error());
    else items[i] = std::move(*item);
  }
  if (std::optional<CollisionError> e = failure.take()) return torvane::unexpected<CollisionError>(std::move(*e));
  if (!loop) return torvane::unexpected<CollisionError>(CollisionError{CollisionErrorKind::Invariant, loop.error().message});

  // Without this, a positive separation alone would give a positive width, and an instance without
  // items would pass.
  if (kept.empty()) return input_error("instance must have positive item demand");

  // Uses the area of the original shapes, before any offset, and adds in index order, so the
  // rounding does not depend on the threads.
  float total_area = 0.0f;
  for (std::size_t i = 0; i < kept.size(); ++i)
    total_area = total_area + static_cast<float>(kept[i]->demand) * items[i]->original_shape->shape.area;

  // Half the separation is lost at the top and half at the bottom.
  const float usable_height = input.strip_height - separation;
  if (!(usable_height > 0.0f)) return input_error("separation leaves no usable strip height");
  // The width at which the items would fill the shrunken strip completely: height 10, separation 2
  // and total area 80 give 2 + 80 / 8 = 12, whose inner 10 x 8 is 80.
  const float width = separation + total_area / usable_height;
  if (!(width > 0.0f)) return input_error("strip width must be positive");

  Strip strip;
  strip.cde_config = config.cde_config;
  strip.height = input.strip_height;
  strip.width = width;
  strip.modification.offset_distance = offset;

  std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> pairs;
  pairs.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) pairs.emplace_back(std::move(items[i]), kept[i]->demand);
  return inner::new_sp_instance(std::move(pairs), std::move(strip));
}

SPInstance new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items, Strip strip) {
  std::unordered_set<std::uint64_t> external;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].first->id != i) fatal("Item indices should match their positions");
    if (!external.insert(items[i].first->external_id).second) fatal("Item external ids should be unique");
  }
  return SPInstance{std::move(items), std::move(strip)};
}

Result<Container> container_from_strip(const Strip& strip) {
  auto rect = new_rect(0.0f, 0.0f, strip.width, strip.height);
  if (!rect) return torvane::unexpected<CollisionError>(std::move(rect).error());
  // The outline starts at the origin and needs no pre-transformation; Shrink makes the offset pull
  // the walls inward, where items use Grow.
  OriginalShape outline{inner::polygon_from_rect(*rect), DTransformation{}, strip.modification,
                        ModificationMode::Shrink};
  return new_container(std::move(outline), {}, strip.cde_config);
}

}  // namespace inner

Result<SPInstance> build_sp_instance(ImportConfig config, const SPInstanceInput& input, std::size_t threads) {
  return guard_invariants([&] {
    return inner::build_sp_instance(std::move(config), input, threads,
                                    [](const ImportConfig& c, const ItemInput& in, std::uint64_t index) {
                                      return inner::import_item(c, in, index);
                                    });
  });
}

Result<SPInstance> build_sp_instance_until(ImportConfig config, const SPInstanceInput& input,
                                           const ImportStopTest& stop, std::size_t threads) {
  return guard_invariants([&] {
    return inner::build_sp_instance(
        std::move(config), input, threads,
        [](const ImportConfig& c, const ItemInput& in, std::uint64_t index) { return inner::import_item(c, in, index); },
        stop);
  });
}

Result<SPInstance> new_sp_instance(std::vector<std::pair<std::shared_ptr<const Item>, std::uint64_t>> items,
                                   Strip strip) {
  return guard_invariants([&] { return inner::new_sp_instance(std::move(items), std::move(strip)); });
}

std::uint64_t total_item_demand(const SPInstance& instance) {
  std::uint64_t sum = 0;
  for (const auto& [item, demand] : instance.items) sum += demand;
  return sum;
}

Result<Container> container_from_strip(const Strip& strip) {
  return guard_invariants([&] { return inner::container_from_strip(strip); });
}

}  // namespace torvane::collision
