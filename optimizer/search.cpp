/*
 * Finds a place for one item by random sampling followed by two rounds of descent. The shortlist
 * ties the stages together: its worst entry becomes the bound for the next draw once it is full,
 * coarse descents start from its entries and offer their results back, and its front entry alone
 * goes on to the fine descent. The draws and descents share one generator, so changing their order
 * or number changes the random values that later stages see.
 */
#include "optimizer/search.hpp"

#include <algorithm>
#include <cmath>

#include "collision/log.hpp"
#include "optimizer/uniform_sampler.hpp"

namespace torvane::optimizer {

using collision::DTransformation;

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kOneDegree = 0.017453292f;

std::string sample_debug(const Sample& s) {
  return "(" + collision::d_transformation_debug(s.transf) + ", " + sample_eval_debug(s.eval) + ")";
}
}  // namespace

// A capacity of 0 is raised to 1; otherwise an empty list would count as full and offer() would
// read the last element of an empty vector.
SampleShortlist::SampleShortlist(std::uint64_t capacity, float alike_distance)
    : capacity_(std::max<std::uint64_t>(capacity, 1)), alike_distance_(alike_distance) {
  samples_.reserve(capacity_ + 1);
}

// All three differences must be small. Whole turns are taken out of the rotations first, so 370
// and 10.5 degrees are compared as 10 and 10.5 and count as alike.
bool SampleShortlist::alike(const DTransformation& a, const DTransformation& b) const {
  return std::abs(a.translation.first - b.translation.first) < alike_distance_ &&
         std::abs(a.translation.second - b.translation.second) < alike_distance_ &&
         std::abs(std::fmod(a.rotation, kTwoPi) - std::fmod(b.rotation, kTwoPi)) < kOneDegree;
}

// An Invalid sample is refused; a full list takes only a sample strictly
// better than its worst. A sample alike some held ones replaces them all when
// it is strictly better than each, and is refused otherwise; one alike none
// pushes out the worst of a full list. The list stays sorted, stably.
bool SampleShortlist::offer(const DTransformation& t, const SampleEval& e) {
  if (e.is_invalid()) return false;
  // The list is sorted best first, so back() is the worst held sample. An equal loss is not enough
  // to get into a full list.
  if (full() && !inner::better(e, samples_.back().eval)) return false;
  bool any_alike = false;
  for (const Sample& s : samples_) {
    if (!alike(s.transf, t)) continue;
    any_alike = true;
    // Refusal comes before anything is erased, so a refused sample leaves the list as it was.
    if (!inner::better(e, s.eval)) return false;
  }
  if (any_alike) {
    // The erased samples already make room, so the worst one stays: a full list of three that
    // loses two alike samples ends up with two.
    std::erase_if(samples_, [&](const Sample& s) { return alike(s.transf, t); });
  } else if (full()) {
    samples_.pop_back();
  }
  // The list was sorted: the new sample goes after every one not worse than
  // it, as a stable sort would put it, without the sort's buffer.
  auto at = samples_.begin();
  while (at != samples_.end() && !inner::better(e, at->eval)) ++at;
  // Equal losses keep their order of arrival: a 2 offered to the losses 1, 2, 3 lands between the
  // 2 and the 3.
  samples_.insert(at, Sample{t, e});
  return true;
}

float search_scale(const collision::Item& item) {
  const collision::Rect& b = item.collision_shape->bbox;
  const float w = b.x_max - b.x_min;
  const float h = b.y_max - b.y_min;
  return std::isnan(h) ? w : std::min(w, h);
}

// The first two values grow with the item while the angles are the same for all items: a smaller
// side of 20 gives 5 and 0.4. The flag is set for items that may turn freely.
DescentSettings coarse_descent_settings(const collision::Item& item) {
  const float m = search_scale(item);
  return {0.25f * m, 0.02f * m, 0.08726646f, 0.017453292f,
          item.orientations.rotations.kind == collision::RotationKind::Continuous};
}

// The first and third values are half of the coarse settings' second and fourth, so this round
// works on a finer scale than the one before it.
DescentSettings fine_descent_settings(const collision::Item& item) {
  const float m = search_scale(item);
  return {0.01f * m, 0.001f * m, 0.008726646f, 0.0008726646f,
          item.orientations.rotations.kind == collision::RotationKind::Continuous};
}

namespace inner {

SearchOutcome search_placement(const collision::Layout& layout, const collision::Item& item,
                               std::optional<collision::PlacedItemKey> current, PlacementEvaluator& evaluator,
                               const SamplingBudget& budget, base::Xoshiro256pp& rng) {
  // Translations closer than a twentieth of the item's smaller side count as alike, for example 1
  // for a side of 20.
  SampleShortlist shortlist(budget.kept_best, 0.05f * search_scale(item));
  const collision::Rect& container_box = layout.container.collision_shape->bbox;

  std::optional<WindowSampler> focus;
  if (current) {
    const collision::PlacedItem& placed = *collision::value_or_fatal(layout.placed_items.at(*current));
    // The current place is judged without a bound and offered first, so a sample alike it has to
    // be strictly better to replace it.
    const SampleEval e0 = evaluator.evaluate(placed.d_transf, std::nullopt);
    shortlist.offer(placed.d_transf, e0);
    COLLISION_LOG(collision::LogLevel::Debug, kSearchLogTarget, "[S] Starting from: {}",
                  sample_debug(Sample{placed.d_transf, e0}));
    if (budget.focus_draws > 0) focus = new_window_sampler(placed.shape->bbox, item, container_box);
  }
  // Either sampler can be missing, in which case its draws are skipped.
  const std::optional<WindowSampler> whole = new_window_sampler(container_box, item, container_box);

  auto draw = [&](const WindowSampler& sampler, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const DTransformation t = sampler.sample(rng);
      std::optional<SampleEval> bound;
      // The bound is read again before each draw because the worst entry improves as samples are
      // taken. Until the list is full there is none, since a poor loss can still get in.
      if (shortlist.full()) bound = shortlist.samples().back().eval;
      shortlist.offer(t, evaluator.evaluate(t, bound));
    }
  };
  if (focus) draw(*focus, budget.focus_draws);
  if (whole) draw(*whole, budget.container_draws);

  const DescentSettings coarse = coarse_descent_settings(item);
  // A copy is needed because offer() inserts and erases in the list during the loop. It also fixes
  // the starting points: refined samples are not descended from again in this round.
  const std::vector<Sample> found = shortlist.samples();
  for (const Sample& s : found) {
    const Sample refined = inner::descend(s, evaluator, coarse, rng);
    shortlist.offer(refined.transf, refined.eval);
  }

  std::optional<Sample> result;
  // An empty list, as when each candidate was Invalid, leaves the result without a value.
  if (!shortlist.samples().empty())
    result = inner::descend(shortlist.samples().front(), evaluator, fine_descent_settings(item), rng);
  COLLISION_LOG(collision::LogLevel::Debug, kSearchLogTarget, "[S] {} samples evaluated, final: {}",
                evaluator.evaluation_count(), result ? sample_debug(*result) : std::string("None"));
  return SearchOutcome{result, evaluator.evaluation_count()};
}

DTransformation snap_rotation(const DTransformation& t, const collision::Item& item) {
  const collision::RotationSet& r = item.orientations.rotations;
  float rotation = t.rotation;
  if (r.kind == collision::RotationKind::Fixed) {
    rotation = 0.0f;
  } else if (r.kind == collision::RotationKind::Discrete) {
    if (r.angles.empty()) collision::fatal("item has an empty rotation list");
    float best_d = 0.0f;
    for (std::size_t i = 0; i < r.angles.size(); ++i) {
      // The distance is measured downwards from t's rotation. With 0 and 1.5708 allowed, a
      // rotation of 3.0 is 3.0 and 1.43 away and takes 1.5708; a rotation of 1.5 is 1.5 and, after
      // adding a turn, about 6.21 away and takes 0.
      float rem = std::fmod(t.rotation - r.angles[i], kTwoPi);
      if (rem < 0.0f) rem += kTwoPi;
      // Adding a turn to a tiny negative remainder can round to exactly kTwoPi; the second fmod
      // brings that back to 0, so an angle a hair above t's rotation counts as a match.
      const float d = std::abs(std::fmod(rem, kTwoPi));
      // The first angle sets the starting distance, and on a tie the earlier angle in the list
      // stays.
      if (i == 0 || d < best_d) {
        best_d = d;
        rotation = r.angles[i];
      }
    }
  }
  return DTransformation{false, rotation, t.translation};
}

}  // namespace inner

collision::Result<SearchOutcome> search_placement(const collision::Layout& layout, const collision::Item& item,
                                                  std::optional<collision::PlacedItemKey> current,
                                                  PlacementEvaluator& evaluator, const SamplingBudget& budget,
                                                  base::Xoshiro256pp& rng) {
  return collision::guard_invariants(
      [&] { return inner::search_placement(layout, item, current, evaluator, budget, rng); });
}

collision::Result<DTransformation> snap_rotation(const DTransformation& t, const collision::Item& item) {
  return collision::guard_invariants([&] { return inner::snap_rotation(t, item); });
}

}  // namespace torvane::optimizer
