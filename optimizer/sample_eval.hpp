// How one candidate placement of an item is judged and how two judgements
// compare; the evaluator interface the searches use, the left-bottom
// evaluator of the constructive start, and the optimizer's item orders.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collision/cd_engine.hpp"
#include "collision/d_transformation.hpp"
#include "collision/instance.hpp"
#include "collision/item.hpp"

namespace torvane::optimizer {

// Lower is better: any Clear before any Collision before Invalid; losses of
// one kind compare approximately (collision::f32_approx_cmp).
struct SampleEval {
  enum class Kind : std::uint8_t { Clear, Collision, Invalid };
  Kind kind = Kind::Invalid;
  float loss = 0.0f;  // Clear: the evaluator's preference; Collision: weighted loss; never NaN

  static SampleEval clear(float loss) { return {Kind::Clear, loss}; }
  static SampleEval collision(float loss) { return {Kind::Collision, loss}; }
  static SampleEval invalid() { return {Kind::Invalid, 0.0f}; }
  bool is_invalid() const { return kind == Kind::Invalid; }
  bool is_clear() const { return kind == Kind::Clear; }
};

// "Clear { loss: 1.0 }", "Collision { loss: 0.5 }", "Invalid".
std::string sample_eval_debug(const SampleEval& e);

// Entry point: a NaN loss comes back as an Invariant error.
collision::Result<std::weak_ordering> compare_sample_evals(const SampleEval& a, const SampleEval& b);

// A scorer of candidate transformations for one item.
class PlacementEvaluator {
 public:
  virtual ~PlacementEvaluator() = default;
  // May throw collision::InvariantError: for use inside optimizer/ only;
  // callers outside go through evaluate_sample(). The bound, when given, is
  // the evaluation a candidate has to beat to be of interest.
  virtual SampleEval evaluate(const collision::DTransformation& t, const std::optional<SampleEval>& bound) = 0;
  virtual std::uint64_t evaluation_count() const = 0;
};

collision::Result<SampleEval> evaluate_sample(PlacementEvaluator& evaluator, const collision::DTransformation& t,
                                              const std::optional<SampleEval>& bound = std::nullopt);

// Admits only collision-free candidates, scored 10 (x_max + p_x) + (y_max + p_y)
// from the placed box's upper right corner and pole of inaccessibility:
// the further left, then the further down, the better. Allocates nothing per call.
class LeftBottomEvaluator final : public PlacementEvaluator {
 public:
  // The engine and the item must outlive the evaluator.
  LeftBottomEvaluator(const collision::CDEngine& engine, const collision::Item& item);
  SampleEval evaluate(const collision::DTransformation& t, const std::optional<SampleEval>& bound) override;
  std::uint64_t evaluation_count() const override { return count_; }

 private:
  const collision::CDEngine* engine_;
  const collision::Item* item_;
  collision::SimplePolygon working_;
  std::uint64_t count_ = 0;
};

// The constructive start's item order: by hull area x diameter, largest
// first, equal keys by ascending index.
std::vector<std::size_t> constructive_item_order(const collision::SPInstance& instance);
// The large-item swap's order: by hull area, largest first, stable.
std::vector<std::size_t> large_item_order(const collision::SPInstance& instance);

namespace inner {
// Fatal on a NaN loss.
std::weak_ordering compare_sample_evals(const SampleEval& a, const SampleEval& b);
inline bool better(const SampleEval& a, const SampleEval& b) { return inner::compare_sample_evals(a, b) < 0; }
const collision::SPSurrogate& surrogate_of(const collision::SimplePolygon& shape);
}  // namespace inner

}  // namespace torvane::optimizer
