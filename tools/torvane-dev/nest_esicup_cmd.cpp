// torvane-dev nest-esicup INSTANCE SECONDS SEED: arranges an ESICUP strip
// instance (strip_width, board_length, items with quantity, orientations and
// points) with the nester for SECONDS and prints the layout as JSON: per copy
// its item id, bbox centre, turn and state, with used length, density and
// the scale to millimetres the run used, all in the instance's units, and
// the arrange's wall time in seconds. When
// the nester's turn choice cannot give some item's orientations (half
// turns), "optimizer" holds the layout of the optimizer alone with the exact
// lists, run for the same time and seed.
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>

#include "bench/nest_esicup.hpp"
#include "nest/race/arrange.hpp"
#include "optimizer/optimize.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int nest_esicup(Args args) {
  if (args.size() != 3) {
    std::cerr << "usage: torvane-dev nest-esicup INSTANCE SECONDS SEED\n";
    return 2;
  }
  std::string error;
  const auto instance = bench::read_nest_esicup(args[0], error);
  if (!instance) {
    std::cerr << "torvane-dev: " << error << "\n";
    return 1;
  }
  double seconds = 0;
  std::uint64_t seed = 0;
  try {
    seconds = std::stod(args[1]);
    seed = std::stoull(args[2]);
  } catch (const std::exception&) {
    std::cerr << "torvane-dev: SECONDS and SEED must be numbers\n";
    return 2;
  }
  if (!(seconds > 0 && seconds <= 600)) {
    std::cerr << "torvane-dev: SECONDS must lie in (0, 600]\n";
    return 2;
  }
  const auto budget = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  const nest::NestInput in = bench::nest_esicup_input(*instance, budget);
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  const nest::NestOutcome outcome = nest::arrange_parts(seed, in, {}, cancel);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  nlohmann::json out = bench::nest_esicup_layout(*instance, in, outcome).json;
  out["wall_s"] = wall;
  if (bench::nest_esicup_turns_inexact(*instance)) {
    struct Drop : optimizer::SolutionSink, optimizer::ProgressHook {
      void report(std::shared_ptr<const collision::SPSolution>) override {}
      void progress() override {}
    } drop;
    const std::vector<collision::ItemInput> items = bench::nest_esicup_optimizer_items(*instance);
    auto solution = optimizer::optimize_strip(items, instance->strip_width * instance->scale, seed, budget, cancel,
                                              drop, drop);
    if (!solution) {
      std::cerr << "torvane-dev: the optimizer failed: " << solution.error().message << "\n";
      return 1;
    }
    out["optimizer"] = bench::nest_esicup_optimizer_layout(*instance, solution->get(), false).json;
  }
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("nest-esicup", "INSTANCE SECONDS SEED", nest_esicup);

}  // namespace
}  // namespace torvane::dev
