// The exploration phase: shrink the strip after every separation that
// removes all collisions, by a step that starts large, grows after
// successes and halves when a shrink fails (retried from the best layout);
// once the step is the smallest (0.1 %), a failed separation restarts at the
// same width from a low-loss layout of the pool, disturbed by a large-item
// swap; until the deadline, the stop flag, the lower bound or a refused width.
#pragma once

#include <algorithm>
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

// The exploration's shrink step. Large steps gain most while the strip is
// loose and fail once it is tight; halving on a failed shrink and growing
// after successes lets the step follow how tight the strip is.
class ShrinkStep {
 public:
  explicit ShrinkStep(const ExploreSettings& s)
      : ratio_(std::clamp(s.initial_shrink_ratio, s.shrink_ratio, std::max(s.shrink_ratio, s.max_shrink_ratio))),
        floor_(s.shrink_ratio),
        ceiling_(std::max(s.shrink_ratio, s.max_shrink_ratio)),
        growth_(s.shrink_growth) {}
  float ratio() const { return ratio_; }
  bool at_floor() const { return !(ratio_ > floor_); }
  void grow() { ratio_ = std::min(ratio_ * growth_, ceiling_); }
  // False, and no change, when the step is already the smallest.
  bool halve() {
    if (at_floor()) return false;
    ratio_ = std::max(ratio_ * 0.5f, floor_);
    return true;
  }

 private:
  float ratio_;
  float floor_;
  float ceiling_;
  float growth_;
};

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
