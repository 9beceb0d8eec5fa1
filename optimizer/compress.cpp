/*
 * Repeatedly shortens a strip layout: an attempt restarts from the best layout so far, resizes the
 * separator's strip to a slightly smaller width at a random split, and runs a separation to clear
 * the loss this leaves. An attempt that ends with zero loss becomes the new best; a failed one
 * leaves the best as it was. Progress, measured in steps or elapsed time, sets the size of the
 * next cut and can also end the loop.
 */
#include "optimizer/compress.hpp"

#include <bit>
#include <chrono>
#include <cmath>

#include "collision/log.hpp"
#include "optimizer/separator.hpp"
#include "optimizer/strip_bound.hpp"

namespace torvane::optimizer {

using collision::SPSolution;

namespace {
constexpr float kStartStep = 0.0005f;
constexpr float kSlope = -0.00049f;
constexpr float kSmallestStep = 0.00001f;
// Pins the exact float bits, so an edit that shifts a constant even slightly fails to compile.
static_assert(std::bit_cast<std::uint32_t>(kStartStep) == 0x3A03126Fu);
static_assert(std::bit_cast<std::uint32_t>(kSlope) == 0xBA007358u);
static_assert(std::bit_cast<std::uint32_t>(kSmallestStep) == 0x3727C5ACu);

float seconds_f32(std::chrono::nanoseconds d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<float>(whole.count()) + static_cast<float>(double((d - whole).count()) / 1e9);
}
}  // namespace

// Progress 0.5 gives 0.000255; progress 1 gives about 0.00001, the smallest step compress() still
// tries.
float compression_step(float progress) { return kStartStep + kSlope * progress; }

collision::Result<std::shared_ptr<const SPSolution>> compress(collision::SPProblem problem, base::Xoshiro256pp rng,
                                                             std::shared_ptr<const SPSolution> best,
                                                             const CompressSettings& settings, const RunLimit& limit,
                                                             SolutionSink& sink, ProgressTicker& progress,
                                                             const PhaseProbe& probe) {
  return collision::guard_invariants([&] {
    Separator sep = collision::value_or_fatal(Separator::create(std::move(problem), rng, settings.separator));
    const float lower_bound = inner::strip_width_lower_bound(sep.problem());
    const float start_density = collision::solution_density(*best);
    const base::SteadyInstant start = base::steady_now();
    const float budget = seconds_f32(settings.time_budget);
    // A run bounded by steps measures the phase's progress in its steps.
    const std::uint64_t first_step = limit.steps_taken();
    const auto progress_made = [&] {
      if (limit.counts_steps())
        return float(limit.steps_taken() - first_step) / float(limit.step_end() - first_step);
      return seconds_f32(std::chrono::duration_cast<std::chrono::nanoseconds>(base::steady_now() - start)) / budget;
    };

    while (!limit.ran_out()) {
      const float step = compression_step(progress_made());
      // Negated so that a NaN step stops too, as when an empty budget makes progress 0 / 0.
      if (!(step >= kSmallestStep)) break;
      const float best_width = best->strip.width;
      const float next = best_width * (1.0f - step);
      // From width 100 a step of 0.0005 asks for 99.95. The second test stops the phase when the
      // product comes out no smaller than the width it started from.
      if (lower_bound > next || next >= best_width) {
        COLLISION_LOG(collision::LogLevel::Info, kCompressLogTarget, "[CMPR] stopping at strip width lower bound: {:.3}",
                      lower_bound);
        break;
      }
      // The last attempt may have left the separator at a narrower width with a failed layout, so
      // it goes back to the best width before the best layout is restored; the cut comes after
      // that.
      bool ok = inner::accepted(sep.resize_strip(best_width));
      if (ok) {
        inner::ok_or_fatal(sep.restore_state(*best, nullptr));
        const float split = sep.rng().uniform_f32(0.0f, sep.problem().strip.width);
        ok = inner::accepted(sep.resize_strip(next, split));
      }
      if (ok) {
        if (probe) probe("compress", sep, limit);
        const SeparationOutcome out = collision::value_or_fatal(sep.run_separation(limit, progress));
        if (out.tracker.loss_sum() == 0.0f) {
          best = out.solution;
          COLLISION_LOG(collision::LogLevel::Info, kCompressLogTarget, "[CMPR] success at {:.3}% ({:.3} | {:.3}%)",
                        step * 100.0f, best->strip.width, collision::solution_density(*best) * 100.0f);
          sink.report(best);
          continue;
        }
      }
      COLLISION_LOG(collision::LogLevel::Info, kCompressLogTarget, "[CMPR] failed at {:.3}%", step * 100.0f);
    }
    const float end_density = collision::solution_density(*best);
    COLLISION_LOG(collision::LogLevel::Info, kCompressLogTarget, "[CMPR] finished, compressed from {:.3}% to {:.3}% (+{:.3}%)",
                  start_density * 100.0f, end_density * 100.0f, (end_density - start_density) * 100.0f);
    // The sink gets the final best even when no attempt succeeded; after a success this reports
    // the same layout again.
    sink.report(best);
    return best;
  });
}

}  // namespace torvane::optimizer
