/*
 * Runs the phases in sequence and hands the problem and the random state from one to the next:
 * construction, then exploration, then compression. One Budget, in time or in steps, is turned
 * into a RunLimit for each of the two later phases, and the stop flag is asked again between
 * phases. Until the start layout exists, a failure other than a broken invariant gives an empty
 * pointer; from then on the best layout so far is returned. The public functions only choose the
 * kind of budget and add the guard that turns broken invariants into error values.
 */
#include "optimizer/optimize.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "collision/instance.hpp"
#include "optimizer/compress.hpp"
#include "optimizer/lbf.hpp"

namespace torvane::optimizer {

using collision::SPSolution;
using Solution = std::shared_ptr<const SPSolution>;

namespace {

// The single-precision 0.8 and 0.2, widened.
constexpr double kExploreShare = static_cast<double>(0.8f);
constexpr double kCompressShare = static_cast<double>(0.2f);
// The widened values are not exactly 0.8 and 0.2, and their sum is slightly above 1. The phase
// ends are therefore also capped by the run's deadline.
static_assert(kExploreShare == 0.800000011920929);
static_assert(kCompressShare == 0.20000000298023224);

// Never negative: a passed deadline gives zero, which the caller reads as no time left.
std::chrono::nanoseconds left_until(base::SteadyInstant deadline) {
  const auto now = base::steady_now();
  return deadline > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now)
                        : std::chrono::nanoseconds{0};
}

// Whole seconds and the remainder are converted separately, and the product is cut to whole
// nanoseconds: 2.5 s with the 0.2 share gives 500000007 ns, the 7 coming from the widened
// constant.
std::chrono::nanoseconds share_of(std::chrono::nanoseconds left, double share) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
  const double seconds = static_cast<double>(whole.count()) + static_cast<double>((left - whole).count()) / 1e9;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds * share));
}

// What a run may spend: its time, or a number of separator steps (then
// without a deadline; exploration gets the same 80 % share of the steps).
struct Budget {
  // Not read when `steps` is set.
  std::chrono::nanoseconds time{0};
  std::optional<std::uint64_t> steps;
};

collision::Result<Solution> run(std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed,
                                Budget budget, const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& hook,
                                const PhaseProbe& probe) {
  if (stop.load(std::memory_order_relaxed)) return Solution{};
  collision::SPInstanceInput input;
  input.name = "torvane";
  // Items without demand are left out, so an item's index in the instance can differ from its
  // index in `items`.
  for (const collision::ItemInput& item : items)
    if (item.demand > 0) input.items.push_back(item);
  input.min_item_separation = 0.0f;
  input.strip_height = static_cast<float>(strip_height);

  // Taken before the shapes are prepared, so preparation and construction use up the same time
  // budget as the later phases.
  const std::optional<base::SteadyInstant> deadline =
      budget.steps ? std::nullopt : std::optional{base::steady_now() + budget.time};
  // The items' shapes are prepared before the first placement: the stop
  // flag (the race sets it at the user's cancel and at the arrange's
  // deadline) is asked before each. The budget is not: a run without time
  // left still makes and reports its first layout.
  auto instance = collision::build_sp_instance_until(collision::optimizer_import_config(), input,
                                                     [&] { return stop.load(std::memory_order_relaxed); });
  if (!instance) {
    // Only a broken invariant is passed on as an error. Other failures, including a stop during
    // preparation, become the empty pointer; the two checks below follow the same rule.
    if (instance.error().kind == collision::CollisionErrorKind::Invariant) return torvane::unexpected(instance.error());
    return Solution{};
  }
  ProgressTicker progress(hook, base::steady_now());
  // One seeded generator serves the whole run. Construction advances it through a reference,
  // exploration gets a copy of its state, and compression goes on with the state taken from the
  // exploration's separator. Drawing more or fewer numbers in one phase therefore changes the
  // phases after it.
  base::Xoshiro256pp rng(seed);

  auto start = LbfStart::create(*instance, rng);
  if (!start) {
    if (start.error().kind == collision::CollisionErrorKind::Invariant) return torvane::unexpected(start.error());
    return Solution{};
  }
  auto placed = start->place_all();
  if (!placed) {
    if (placed.error().kind == collision::CollisionErrorKind::Invariant) return torvane::unexpected(placed.error());
    return Solution{};
  }
  // The inner result: a copy found no place even in the widest strip.
  if (!*placed) return Solution{};
  collision::SPProblem problem = std::move(*start).take_problem();
  // Saved before the problem is moved into the exploration, as the early return below needs it.
  const Solution start_solution = collision::save_problem_solution(problem);

  // Shared by the limits of both phases, which keep its address, so it has to outlive them.
  std::atomic<std::uint64_t> steps{0};
  const auto limit_until = [&](std::optional<base::SteadyInstant> end, std::uint64_t step_end) {
    return budget.steps ? RunLimit(stop, std::nullopt, steps, step_end) : RunLimit(stop, end);
  };
  const std::chrono::nanoseconds left = deadline ? left_until(*deadline) : std::chrono::nanoseconds{0};
  const bool none_left = budget.steps ? *budget.steps == 0 : left.count() == 0;
  if (none_left || stop.load(std::memory_order_relaxed)) {
    // Exploration would report the start layout itself; when it is skipped, that has to happen
    // here.
    sink.report(start_solution);
    return start_solution;
  }

  ExploreSettings explore_settings;
  explore_settings.time_budget = share_of(left, kExploreShare);
  // Cut to whole steps: 1000 gives 800, and 1 gives 0. With 0 the exploration runs no separation
  // but still reports the start layout, and compression gets the single step.
  const std::uint64_t explore_steps =
      budget.steps ? static_cast<std::uint64_t>(static_cast<double>(*budget.steps) * kExploreShare) : 0;
  const RunLimit explore_limit =
      limit_until(deadline ? std::optional{std::min(base::steady_now() + explore_settings.time_budget, *deadline)}
                           : std::nullopt,
                  explore_steps);
  auto explored = explore(std::move(problem), rng, explore_settings, explore_limit, sink, progress, probe);
  if (!explored) return torvane::unexpected(explored.error());
  // Holds the layout on its own, so it survives the dismantling of the separator.
  const Solution best = explored->best;
  // Only one separator at a time: the exploration's is gone before compression builds its own.
  auto [rest, phase_rng] = Separator::dismantle(std::move(explored->separator));

  const std::chrono::nanoseconds left_after = deadline ? left_until(*deadline) : std::chrono::nanoseconds{0};
  const bool none_after = budget.steps ? steps.load() >= *budget.steps : left_after.count() == 0;
  if (none_after || stop.load(std::memory_order_relaxed)) {
    sink.report(best);
    return best;
  }
  CompressSettings compress_settings;
  // The share is of the time left before exploration, not after it. If 10 s were left and
  // exploration ends after 2 s, compression gets about 2 s, not 8; if exploration overran, the
  // smaller remainder counts.
  compress_settings.time_budget = std::min(share_of(left, kCompressShare), left_after);
  const RunLimit compress_limit = limit_until(
      deadline ? std::optional{std::min(base::steady_now() + compress_settings.time_budget, *deadline)} : std::nullopt,
      budget.steps.value_or(0));
  // The step limit above is the whole budget, not a share, because the counter runs on from the
  // exploration: steps that it left unused go to compression.
  return compress(std::move(rest), phase_rng, best, compress_settings, compress_limit, sink, progress, probe);
}

}  // namespace

namespace inner {
collision::Result<Solution> optimize_strip(std::span<const collision::ItemInput> items, double strip_height,
                                           std::uint64_t seed, std::chrono::nanoseconds budget,
                                           const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress,
                                           const PhaseProbe& probe) {
  // The empty second member means no step budget, so the run is bounded by its deadline.
  return collision::guard_invariants(
      [&] { return run(items, strip_height, seed, Budget{budget, {}}, stop, sink, progress, probe); });
}
collision::Result<Solution> optimize_strip_steps(std::span<const collision::ItemInput> items, double strip_height,
                                           std::uint64_t seed, StepBudget budget, const std::atomic<bool>& stop,
                                           SolutionSink& sink, ProgressHook& progress, const PhaseProbe& probe) {
  // The time stays zero and is ignored. A budget of 0 steps still builds and reports the start
  // layout.
  return collision::guard_invariants(
      [&] { return run(items, strip_height, seed, Budget{{}, budget.steps}, stop, sink, progress, probe); });
}
}  // namespace inner

collision::Result<Solution> optimize_strip(std::span<const collision::ItemInput> items, double strip_height,
                                           std::uint64_t seed, std::chrono::nanoseconds budget,
                                           const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress) {
  // The empty probe is tested before each call, so it costs the phases nothing more than that
  // test.
  return inner::optimize_strip(items, strip_height, seed, budget, stop, sink, progress, {});
}

collision::Result<Solution> optimize_strip_steps(std::span<const collision::ItemInput> items, double strip_height,
                                           std::uint64_t seed, StepBudget budget, const std::atomic<bool>& stop,
                                           SolutionSink& sink, ProgressHook& progress) {
  return inner::optimize_strip_steps(items, strip_height, seed, budget, stop, sink, progress, {});
}

}  // namespace torvane::optimizer
