// The strip optimizer's one entry: packs every copy of the given items into
// a strip of fixed height as short as it can within a time budget: a
// left-bottom-fill start, exploration of narrower strips with 80 % of the
// time left, compression of the best strip with the rest.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "collision/item.hpp"
#include "collision/problem.hpp"
#include "optimizer/explore.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

// The empty pointer is "no layout": stopped at the call, instance refused,
// or construction failed. Once the start layout exists it is always a
// layout. Every new best goes to the sink on this thread, the start layout
// at once. An error value is a broken invariant.
collision::Result<std::shared_ptr<const collision::SPSolution>> optimize_strip(
    std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed,
    std::chrono::nanoseconds budget, const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress);

// The same bounded by separator steps instead of time (no deadline): for a
// seed and a step budget the same layout every time.
collision::Result<std::shared_ptr<const collision::SPSolution>> optimize_strip_steps(
    std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed, StepBudget budget,
    const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress);

namespace inner {
// The same with a probe called before each separation of both phases.
collision::Result<std::shared_ptr<const collision::SPSolution>> optimize_strip(
    std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed,
    std::chrono::nanoseconds budget, const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress,
    const PhaseProbe& probe);
collision::Result<std::shared_ptr<const collision::SPSolution>> optimize_strip_steps(
    std::span<const collision::ItemInput> items, double strip_height, std::uint64_t seed, StepBudget budget,
    const std::atomic<bool>& stop, SolutionSink& sink, ProgressHook& progress, const PhaseProbe& probe);
}  // namespace inner

}  // namespace torvane::optimizer
