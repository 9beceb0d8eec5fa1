// The constructive start of the optimizer: every copy placed one after the
// other, largest first, at the most left-bottom collision-free place a search
// finds; the strip widens by 20 % when a copy finds none, and is fitted to
// the layout at the end. Its width is the run's first feasible width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "collision/problem.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

// A copy that found no place even at the widest allowed strip.
struct ConstructionError {
  std::uint64_t item_idx = 0;
  friend bool operator==(const ConstructionError&, const ConstructionError&) = default;
};
// "could not construct an initial placement for item 3".
std::string construction_error_message(const ConstructionError& e);

using ConstructionOutcome = torvane::expected<void, ConstructionError>;

// The widening factor per failed copy (the single-precision 1.2).
inline constexpr float kLbfWidening = 1.2f;

class LbfStart {
 public:
  // Errors of the problem's construction pass on unchanged. The generator
  // must outlive the start.
  static collision::Result<LbfStart> create(const collision::SPInstance& instance, base::Xoshiro256pp& rng,
                                            SamplingBudget sampling = lbf_sampling_budget());

  // Places every demanded copy. Engine errors (a refused width, "cannot fit
  // an empty strip", broken invariants) come back in the outer result
  // unchanged; a copy that cannot be placed is the inner ConstructionError.
  collision::Result<ConstructionOutcome> place_all();

  const collision::SPProblem& problem() const { return problem_; }
  collision::SPProblem take_problem() && { return std::move(problem_); }

 private:
  LbfStart(collision::SPProblem problem, base::Xoshiro256pp& rng, SamplingBudget sampling)
      : problem_(std::move(problem)), rng_(&rng), sampling_(sampling) {}
  collision::Result<ConstructionOutcome> place_all_inner();

  collision::SPProblem problem_;
  base::Xoshiro256pp* rng_;
  SamplingBudget sampling_;
};

// The construction order: constructive_item_order with every index repeated
// as often as the problem still demands it.
std::vector<std::size_t> construction_order(const collision::SPProblem& problem);

}  // namespace torvane::optimizer
