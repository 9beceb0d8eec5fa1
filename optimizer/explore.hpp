// The exploration phase: shrink the strip by 0.1 % after every separation
// that removes all collisions, and after one that does not, restart at the
// same width from a low-loss layout of the pool, disturbed by a large-item
// swap; until the deadline, the stop flag, the lower bound or a refused width.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/random.hpp"
#include "collision/problem.hpp"
#include "optimizer/run_context.hpp"
#include "optimizer/separator.hpp"

namespace torvane::optimizer {

// A test seam: called by a phase before each separation with the phase's
// name ("explore", "compress"), its separator and its run limit.
using PhaseProbe = std::function<void(std::string_view, Separator&, const RunLimit&)>;

struct ExploreOutcome {
  std::shared_ptr<const collision::SPSolution> best;  // the narrowest feasible layout
  Separator separator;
};

// Entry point: a broken invariant ends the phase as an Invariant error; a
// refused width only ends the phase. Reports the start layout and every
// narrower feasible one.
collision::Result<ExploreOutcome> explore(collision::SPProblem problem, base::Xoshiro256pp rng,
                                          const ExploreSettings& settings, const RunLimit& limit, SolutionSink& sink,
                                          ProgressTicker& progress, const PhaseProbe& probe = {});

// width x (1 - ratio), both in single precision.
float shrunk_width(float width, float ratio);
// Where a failed layout of this loss goes in a pool sorted by loss: in front
// of the first entry that is not smaller.
std::size_t pool_insert_position(std::span<const float> losses, float loss);
// The half-normal pick: floor(n x min(|z| x spread, 0.999)).
std::size_t pool_pick(std::size_t n, double z, float spread);

namespace inner {
// Whether a width change took; an Input error (a refused width) is false,
// any other error is fatal.
bool accepted(collision::Result<void>&& r);
}  // namespace inner

}  // namespace torvane::optimizer
