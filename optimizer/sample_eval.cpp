/*
 * Ranks candidate judgements, scores collision-free placements towards the lower left and sorts
 * items by hull size. A LeftBottomEvaluator call composes the transformation, tests the surrogate
 * against the quadtree, then places the whole polygon and tests that; a candidate that passes both
 * gets a score. Functions in inner and the evaluators throw on a broken invariant, and the
 * wrappers outside inner run them through guard_invariants, which hands the failure back as an
 * error Result.
 */
#include "optimizer/sample_eval.hpp"

#include <algorithm>
#include <numeric>

#include "base/order.hpp"
#include "collision/f32_text.hpp"
#include "collision/primitives.hpp"

namespace torvane::optimizer {

using collision::DTransformation;

std::string sample_eval_debug(const SampleEval& e) {
  switch (e.kind) {
    case SampleEval::Kind::Clear:
      return "Clear { loss: " + collision::f32_debug(e.loss) + " }";
    case SampleEval::Kind::Collision:
      return "Collision { loss: " + collision::f32_debug(e.loss) + " }";
    case SampleEval::Kind::Invalid:
      break;
  }
  return "Invalid";
}

namespace inner {

std::weak_ordering compare_sample_evals(const SampleEval& a, const SampleEval& b) {
  // The ranking of kinds rests on the order in which the enumerators are declared: Clear with loss
  // 50 still comes before Collision with loss 0.1.
  if (a.kind != b.kind) return a.kind <=> b.kind;
  if (a.kind == SampleEval::Kind::Invalid) return std::weak_ordering::equivalent;
  const std::partial_ordering o = collision::f32_approx_cmp(a.loss, b.loss);
  // weak_ordering has no unordered value. Without this stop a NaN would fail both tests below and
  // pass as equivalent to any loss.
  if (o == std::partial_ordering::unordered) collision::fatal("SampleEval loss is NaN");
  if (o < 0) return std::weak_ordering::less;
  if (o > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

const collision::SPSurrogate& surrogate_of(const collision::SimplePolygon& shape) {
  return *collision::value_or_fatal(collision::polygon_surrogate(shape));
}

}  // namespace inner

collision::Result<std::weak_ordering> compare_sample_evals(const SampleEval& a, const SampleEval& b) {
  return collision::guard_invariants([&] { return inner::compare_sample_evals(a, b); });
}

collision::Result<SampleEval> evaluate_sample(PlacementEvaluator& evaluator, const DTransformation& t,
                                              const std::optional<SampleEval>& bound) {
  return collision::guard_invariants([&] { return evaluator.evaluate(t, bound); });
}

LeftBottomEvaluator::LeftBottomEvaluator(const collision::CDEngine& engine, const collision::Item& item)
    : engine_(&engine), item_(&item), working_(*item.collision_shape) {}

// The bound is ignored: a candidate is either scored in full or Invalid.
SampleEval LeftBottomEvaluator::evaluate(const DTransformation& t, const std::optional<SampleEval>&) {
  ++count_;
  const collision::Transformation m = collision::value_or_fatal(collision::compose_d_transformation(t));
  const collision::SimplePolygon& shape = *item_->collision_shape;
  // This test takes the unplaced surrogate together with m, so a hit returns before any polygon
  // point is transformed.
  if (collision::value_or_fatal(collision::surrogate_collides(engine_->quadtree, inner::surrogate_of(shape), m)))
    return SampleEval::invalid();
  // The placed polygon is written over working_ from the item's own shape, so nothing carries over
  // from the previous candidate. The collision test and the score below read it and must come
  // after.
  if (auto r = collision::transform_polygon_into(working_, shape, m); !r) collision::fatal(r.error().message);
  if (collision::value_or_fatal(collision::detect_poly_collision(*engine_, working_))) return SampleEval::invalid();
  const collision::Rect& box = working_.bbox;
  const collision::Point p = working_.poi.center;
  // With the box corner at (4, 3) and the pole at (2, 1) the score is 10 * 6 + 4 = 64. One unit
  // further right gives 84, one unit further up 66, so a step left outweighs a step down ten to
  // one.
  return SampleEval::clear(10.0f * (box.x_max + p.x) + (box.y_max + p.y));
}

namespace {
// Indices by key, largest first; equal keys keep ascending index order.
std::vector<std::size_t> indices_by_key_descending(const std::vector<float>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The swapped arguments make the order descending, and stability settles ties: keys {2, 5, 5}
  // give {1, 2, 0}.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return base::total_less(keys[b], keys[a]); });
  return order;
}
float hull_area_of(const collision::SimplePolygon& shape) {
  // A shape without a surrogate gets key 0 and so sorts behind those with a positive area.
  return shape.surrogate ? shape.surrogate->hull_area : 0.0f;
}
}  // namespace

std::vector<std::size_t> constructive_item_order(const collision::SPInstance& instance) {
  std::vector<float> keys;
  keys.reserve(instance.items.size());
  // Keys are pushed in item order, so the returned indices refer to positions in instance.items.
  for (const auto& entry : instance.items)
    keys.push_back(hull_area_of(*entry.first->collision_shape) * entry.first->collision_shape->diameter);
  return indices_by_key_descending(keys);
}

std::vector<std::size_t> large_item_order(const collision::SPInstance& instance) {
  std::vector<float> keys;
  keys.reserve(instance.items.size());
  for (const auto& entry : instance.items) keys.push_back(hull_area_of(*entry.first->collision_shape));
  return indices_by_key_descending(keys);
}

}  // namespace torvane::optimizer
