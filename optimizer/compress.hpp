// The compression phase: from the best layout, cut the strip at a random
// place, pull the right part left by a small step and separate; keep only
// successes. The step falls linearly from 0.05 % to 0.001 % of the width
// over the phase's budget (its time, or its steps in a run bounded by steps).
#pragma once

#include <memory>

#include "base/random.hpp"
#include "collision/problem.hpp"
#include "optimizer/explore.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

// The step at this share of the budget used: 0.0005 - 0.00049 x progress.
float compression_step(float progress);

// Builds its own separator from the problem and generator the exploration
// separator left (that separator must be gone by now). Entry point: a
// broken invariant comes back as an Invariant error; a refused width only
// fails its attempt. Reports every success and the final best.
collision::Result<std::shared_ptr<const collision::SPSolution>> compress(
    collision::SPProblem problem, base::Xoshiro256pp rng, std::shared_ptr<const collision::SPSolution> best,
    const CompressSettings& settings, const RunLimit& limit, SolutionSink& sink, ProgressTicker& progress,
    const PhaseProbe& probe = {});

}  // namespace torvane::optimizer
