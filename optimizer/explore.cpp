/*
 * Narrows the strip in a loop around one Separator: each pass separates the layout it holds, and
 * the summed loss decides where the next pass starts. Zero loss saves a narrower layout in
 * `feasible` and shrinks on from it. A positive loss first goes back to the last feasible layout
 * with a smaller step, and once the step cannot shrink, to a pool of failed layouts. `width` is
 * the width being tried, `best_width` that of `feasible.back()`, and the pool holds layouts of
 * `width` alone, so a shrink has to update them together.
 */
#include "optimizer/explore.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "collision/f32_text.hpp"
#include "collision/log.hpp"
#include "optimizer/strip_bound.hpp"
#include "optimizer/swap.hpp"

namespace torvane::optimizer {

using collision::SPSolution;

float shrunk_width(float width, float ratio) { return width * (1.0f - ratio); }

// Needs ascending losses. Among equals the new entry goes first: for {1, 2, 2, 5} and loss 2 the
// position is 1. A loss above them all gives the size, which is still a valid insert position.
std::size_t pool_insert_position(std::span<const float> losses, float loss) {
  return static_cast<std::size_t>(std::lower_bound(losses.begin(), losses.end(), loss) - losses.begin());
}

std::size_t pool_pick(std::size_t n, double z, float spread) {
  // The cap keeps the index below n: with n = 10 and spread 0.25, z = -2 gives r = 0.5 and index
  // 5, while z = 5 would give 1.25, is cut to 0.999 and picks index 9. Small |z| is the likeliest,
  // so low-loss layouts at the front are favoured. For n = 0 the result is 0, which is no valid
  // index, so the pool must not be empty.
  const float r = std::min(static_cast<float>(std::abs(z)) * spread, 0.999f);
  return static_cast<std::size_t>(static_cast<float>(n) * r);
}

namespace inner {
bool accepted(collision::Result<void>&& r) {
  if (r) return true;
  if (r.error().kind != collision::CollisionErrorKind::Input) collision::fatal(r.error().message);
  return false;
}
}  // namespace inner

namespace {

// The loss is kept beside the layout so that the pool can be ordered without restoring any layout.
struct PoolEntry {
  std::shared_ptr<const SPSolution> solution;
  float loss;
};

ExploreOutcome explore_inner(collision::SPProblem problem, base::Xoshiro256pp rng, const ExploreSettings& settings,
                             const RunLimit& limit, SolutionSink& sink, ProgressTicker& progress,
                             const PhaseProbe& probe) {
  Separator sep = collision::value_or_fatal(Separator::create(std::move(problem), rng, settings.separator));
  const base::SteadyInstant start = base::steady_now();
  const std::uint64_t start_evals = sep.evaluation_total();
  const float lower_bound = inner::strip_width_lower_bound(sep.problem());
  float width = sep.problem().strip.width;
  float best_width = width;

  // Starting with the initial layout means `feasible.back()` exists even if no separation
  // succeeds. Later entries are added only when narrower, so the last one is the best.
  std::vector<std::shared_ptr<const SPSolution>> feasible{collision::save_problem_solution(sep.problem())};
  sink.report(feasible.back());
  COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget, "[EXPL] starting optimization with initial width: {:.3} ({:.3}%)",
                width, collision::problem_density(sep.problem()) * 100.0f);
  std::vector<PoolEntry> pool;
  ShrinkStep step(settings);

  // Aims at `next` from the layout now held (the feasible one, or the best
  // restored); false when the width is refused.
  const auto shrink_to = [&](float next) {
    COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget, "[EXPL] shrinking strip by {}%: {:.3} -> {:.3}",
                  collision::f32_plain(step.ratio() * 100.0f), sep.problem().strip.width, next);
    // A refused width leaves `width` and the pool as they were. After an accepted one the pooled
    // layouts belong to a wider strip and their losses no longer compare, so they are dropped.
    if (!inner::accepted(sep.resize_strip(next))) return false;
    width = next;
    pool.clear();
    return true;
  };

  while (!limit.ran_out()) {
    if (probe) probe("explore", sep, limit);
    const SeparationOutcome out = collision::value_or_fatal(sep.run_separation(limit, progress));
    const float loss = out.tracker.loss_sum();
    if (loss == 0.0f) {
      // False on the first pass, which separates the start layout at its own width: that layout is
      // already reported, and the step does not grow for it.
      if (best_width > width) {
        COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget, "[EXPL] feasible solution found! (width: {:.3}, dens: {:.3}%)",
                      width, collision::problem_density(sep.problem()) * 100.0f);
        best_width = width;
        feasible.push_back(out.solution);
        sink.report(out.solution);
        step.grow();
      }
      // A step that would pass the lower bound is halved first.
      float next = shrunk_width(width, step.ratio());
      while (lower_bound > next && step.halve()) next = shrunk_width(width, step.ratio());
      // With width 100, bound 99.6 and ratio 0.01, the target goes 99, 99.5, 99.75 as the step
      // halves, and the last is taken. The stop comes when even the smallest step passes the
      // bound, or when rounding leaves the width no smaller.
      if (next >= width || lower_bound > next) {
        COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget, "[EXPL] stopping at strip width lower bound: {:.3}",
                      lower_bound);
        break;
      }
      if (!shrink_to(next)) break;
      continue;
    }
    COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget,
                  "[EXPL] unable to reach feasibility (width: {:.3}, dens: {:.3}%, min loss: {})", width,
                  collision::problem_density(sep.problem()) * 100.0f, collision::f32_plain(loss));
    // A shrink too large for the strip: half the step, again from the best
    // layout (the failed one is dropped).
    if (step.halve()) {
      // Measured from the best width, not the failed one: if 100 was feasible and 99 failed at 1
      // %, the next target is 99.5.
      const float next = shrunk_width(best_width, step.ratio());
      // The strip goes back to the best width before the feasible layout is restored, and only
      // then shrinks. If this retry is not possible, the failed layout goes to the pool below,
      // with the step left halved.
      if (next < best_width && !(lower_bound > next) && inner::accepted(sep.resize_strip(best_width))) {
        inner::ok_or_fatal(sep.restore_state(*feasible.back(), nullptr));
        if (!shrink_to(next)) break;
        continue;
      }
    }
    std::vector<float> losses;
    for (const PoolEntry& e : pool) losses.push_back(e.loss);
    pool.insert(pool.begin() + static_cast<std::ptrdiff_t>(pool_insert_position(losses, loss)),
                PoolEntry{out.solution, loss});
    // The pool gains one entry per failure and is emptied by a shrink, so its size counts the
    // failures at this width. Without a limit this check never ends the phase.
    if (settings.failed_attempt_limit && pool.size() >= *settings.failed_attempt_limit) {
      COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget, "[EXPL] max consecutive failed attempts ({}), terminating",
                    pool.size());
      break;
    }
    const std::size_t pick = pool_pick(pool.size(), sep.rng().standard_normal(), settings.pool_spread);
    COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget,
                  "[EXPL] starting solution {}/{} selected from solution pool (l: {}) to disrupt", pick, pool.size(),
                  collision::f32_plain(pool[pick].loss));
    // The entry stays in the pool and may be picked again; the swap after the restore keeps the
    // next separation from starting at the very layout that failed.
    inner::ok_or_fatal(sep.restore_state(*pool[pick].solution, nullptr));
    inner::swap_large_items(sep, settings);
  }
  if (collision::log_enabled(collision::LogLevel::Info, kExploreLogTarget)) {
    const double t = std::chrono::duration<double>(base::steady_now() - start).count();
    COLLISION_LOG(collision::LogLevel::Info, kExploreLogTarget,
                  "[EXPL] finished, best feasible solution: width: {:.3} ({:.3}%), evals/s: {}, elapsed: {:.3}s",
                  best_width, collision::solution_density(*feasible.back()) * 100.0f,
                  collision::f32_plain(static_cast<float>(double(sep.evaluation_total() - start_evals) / t)), t);
  }
  // The separator may still hold a failed layout at a narrower width, so the best layout is
  // returned beside it.
  return ExploreOutcome{feasible.back(), std::move(sep)};
}

}  // namespace

collision::Result<ExploreOutcome> explore(collision::SPProblem problem, base::Xoshiro256pp rng,
                                          const ExploreSettings& settings, const RunLimit& limit, SolutionSink& sink,
                                          ProgressTicker& progress, const PhaseProbe& probe) {
  return collision::guard_invariants(
      [&] { return explore_inner(std::move(problem), rng, settings, limit, sink, progress, probe); });
}

}  // namespace torvane::optimizer
