// The placement search for one item: uniform samples over the container and
// around the item's current place, a shortlist of the best samples that are
// not near each other, a coarse descent from each and a fine descent from
// the best. Also the snapping of a rotation to one the item may take.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/random.hpp"
#include "collision/layout.hpp"
#include "optimizer/coord_descent.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

// The best samples so far, best first; never an Invalid one.
class SampleShortlist {
 public:
  SampleShortlist(std::uint64_t capacity, float alike_distance);
  // Whether the sample was taken (see the rules in search.cpp). May throw
  // collision::InvariantError on a NaN loss: for use inside optimizer/.
  bool offer(const collision::DTransformation& t, const SampleEval& e);
  const std::vector<Sample>& samples() const { return samples_; }
  bool full() const { return samples_.size() >= capacity_; }

 private:
  bool alike(const collision::DTransformation& a, const collision::DTransformation& b) const;
  std::vector<Sample> samples_;
  std::uint64_t capacity_;
  float alike_distance_;
};

// The smaller side of the item's collision-shape box (the width when the height is NaN).
float search_scale(const collision::Item& item);
DescentSettings coarse_descent_settings(const collision::Item& item);
DescentSettings fine_descent_settings(const collision::Item& item);

struct SearchOutcome {
  std::optional<Sample> best;
  std::uint64_t evaluations = 0;  // the evaluator's count after the search
};

// Entry points: broken invariants (a stale key, the evaluator's) come back as
// Invariant errors. The layout is only read.
collision::Result<SearchOutcome> search_placement(const collision::Layout& layout, const collision::Item& item,
                                                  std::optional<collision::PlacedItemKey> current,
                                                  PlacementEvaluator& evaluator, const SamplingBudget& budget,
                                                  base::Xoshiro256pp& rng);
// The allowed rotation nearest below t's rotation going round the circle
// (0 for a fixed item, t's own for any angle); translation kept, not reflected.
collision::Result<collision::DTransformation> snap_rotation(const collision::DTransformation& t,
                                                           const collision::Item& item);

namespace inner {
SearchOutcome search_placement(const collision::Layout& layout, const collision::Item& item,
                               std::optional<collision::PlacedItemKey> current, PlacementEvaluator& evaluator,
                               const SamplingBudget& budget, base::Xoshiro256pp& rng);
collision::DTransformation snap_rotation(const collision::DTransformation& t, const collision::Item& item);
}  // namespace inner

}  // namespace torvane::optimizer
