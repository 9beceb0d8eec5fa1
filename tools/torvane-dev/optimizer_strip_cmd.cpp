// torvane-dev optimizer-strip FILE BUDGET_MS SEED: runs the strip optimizer
// on an instance in the ESICUP form (strip_width is the strip's fixed
// height; items with quantity, orientations in degrees and points) and
// prints every reported solution: its strip width and each placed item's
// index, rotation in degrees, collision shape and original outline as placed.
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/esicup_instances.hpp"
#include "collision/transformation.hpp"
#include "optimizer/optimize.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

// Runs one optimization and gathers its solutions as JSON. The command loads the instance and
// hands the optimizer a sink, which turns each reported solution into JSON during the run. The
// text is written only after the run has succeeded, as one object, so a failed run prints its
// error and drops the reports gathered so far.
nlohmann::json points_json(const std::vector<collision::Point>& pts) {
  nlohmann::json out = nlohmann::json::array();
  for (const collision::Point& p : pts) out.push_back({p.x, p.y});
  return out;
}

struct JsonSink : optimizer::SolutionSink {
  nlohmann::json reports = nlohmann::json::array();
  void report(std::shared_ptr<const collision::SPSolution> s) override {
    nlohmann::json items = nlohmann::json::array();
    for (auto [key, placed] : s->layout_snapshot.placed_items) {
      const collision::OriginalShape& original = *placed.item->original_shape;
      // The outline starts from the item's original points, so it needs the item's
      // pre-transformation and then the placement, joined here into one. The collision shape below
      // is written with the points it already has.
      const auto pre = collision::compose_d_transformation(original.pre_transformation).value();
      const auto at = collision::compose_d_transformation(placed.d_transf).value();
      const auto whole = collision::then_transformation(pre, at).value();
      std::vector<collision::Point> outline;
      for (const collision::Point& p : original.shape.points)
        outline.push_back(collision::transform_point(whole, p).value());
      items.push_back({{"item", placed.item->id},
                       {"rotation_deg", double(placed.d_transf.rotation) * 180.0 / std::numbers::pi},
                       {"shape", points_json(placed.shape->points)},
                       {"outline", points_json(outline)}});
    }
    reports.push_back({{"width", s->strip.width}, {"items", std::move(items)}});
  }
};

// The optimizer takes a progress hook, and this command has nothing to show while it runs.
struct NoProgress : optimizer::ProgressHook {
  void progress() override {}
};

int optimizer_strip(Args args) {
  if (args.size() != 3) {
    std::cerr << "usage: torvane-dev optimizer-strip FILE BUDGET_MS SEED\n";
    return 2;
  }
  const auto instance = bench::read_esicup(args[0]);
  if (!instance) {
    std::cerr << "torvane-dev: cannot read an ESICUP instance from " << args[0] << "\n";
    return 1;
  }
  const auto budget = std::chrono::milliseconds(std::stoll(args[1]));
  const std::uint64_t seed = std::stoull(args[2]);
  // Nothing in this command sets the flag, so it never asks the optimizer to stop early.
  std::atomic<bool> stop{false};
  JsonSink sink;
  NoProgress progress;
  auto result = optimizer::optimize_strip(instance->items, instance->strip_height, seed, budget, stop, sink, progress);
  if (!result) {
    std::cerr << "torvane-dev: " << result.error().message << "\n";
    return 1;
  }
  // The reports are moved out of the sink, which is fine only because the run is over.
  // result_width is null when the run succeeded but returned no solution.
  nlohmann::json out{{"height", instance->strip_height},
                     {"reports", std::move(sink.reports)},
                     {"result_width", *result ? nlohmann::json((*result)->strip.width) : nlohmann::json()}};
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("optimizer-strip", "FILE BUDGET_MS SEED", optimizer_strip);

}  // namespace
}  // namespace torvane::dev
