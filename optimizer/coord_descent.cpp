/*
 * Refines a sample by local search: it tries two opposite moves along a randomly drawn axis, takes
 * the better one if it is no worse than the current position, and adapts the step. A strict
 * improvement lengthens the step and keeps the axis; otherwise the step shrinks and an axis is
 * drawn anew. The state lives in a CoordinateDescent, which start_descent fills, descent_step
 * updates and descent_done checks until the steps are below their limits. Axis draws come from the
 * caller's generator, so its state shapes the path taken.
 */
#include "optimizer/coord_descent.hpp"

#include <cmath>

#include "collision/f32_text.hpp"
#include "collision/log.hpp"
#include "optimizer/run_context.hpp"

namespace torvane::optimizer {

using collision::DTransformation;

namespace {

const char* axis_name(DescentAxis a) {
  switch (a) {
    case DescentAxis::Horizontal:
      return "Horizontal";
    case DescentAxis::Vertical:
      return "Vertical";
    case DescentAxis::ForwardDiag:
      return "ForwardDiag";
    case DescentAxis::BackwardDiag:
      return "BackwardDiag";
    case DescentAxis::Wiggle:
      break;
  }
  return "Wiggle";
}

// With wiggle on, two of the six draws pick it, so rotation gets a third of the draws and each
// translation axis a sixth; with it off, each translation axis gets a quarter.
DescentAxis draw_axis(bool wiggle, base::Xoshiro256pp& rng) {
  switch (rng.below(wiggle ? 6 : 4)) {
    case 0:
      return DescentAxis::Horizontal;
    case 1:
      return DescentAxis::Vertical;
    case 2:
      return DescentAxis::ForwardDiag;
    case 3:
      return DescentAxis::BackwardDiag;
    case 4:
    case 5:
      return DescentAxis::Wiggle;
    default:
      break;
  }
  collision::fatal("internal error: entered unreachable code");
}

// A transformation that new_d_transformation refuses is fatal here, not just a rejected move.
DTransformation candidate(float rotation, float x, float y) {
  return collision::value_or_fatal(collision::new_d_transformation(rotation, x, y));
}

}  // namespace

std::string coordinate_descent_debug(const CoordinateDescent& cd) {
  using collision::f32_debug;
  return "CoordinateDescent { pos: " + collision::d_transformation_debug(cd.pos) +
         ", eval: " + sample_eval_debug(cd.eval) + ", axis: " + axis_name(cd.axis) + ", t_steps: (" +
         f32_debug(cd.t_steps.first) + ", " + f32_debug(cd.t_steps.second) + "), r_step: " + f32_debug(cd.r_step) +
         ", t_step_limit: " + f32_debug(cd.t_step_limit) + ", r_step_limit: " + f32_debug(cd.r_step_limit) +
         ", wiggle: " + (cd.wiggle ? "true" : "false") + " }";
}

namespace inner {

CoordinateDescent start_descent(const Sample& start, const DescentSettings& settings, base::Xoshiro256pp& rng) {
  CoordinateDescent cd;
  cd.axis = draw_axis(settings.wiggle, rng);
  cd.pos = start.transf;
  cd.eval = start.eval;
  cd.t_steps = {settings.t_step_start, settings.t_step_start};
  cd.r_step = settings.r_step_start;
  cd.t_step_limit = settings.t_step_limit;
  cd.r_step_limit = settings.r_step_limit;
  cd.wiggle = settings.wiggle;
  return cd;
}

// The descent goes on while even one step is at or above its limit, so x and y must both fall
// below, and the rotation step too when wiggle is on. A NaN step fails its comparison and does not
// keep the loop going.
bool descent_done(const CoordinateDescent& cd) {
  return !(cd.t_steps.first >= cd.t_step_limit || cd.t_steps.second >= cd.t_step_limit ||
           (cd.wiggle && cd.r_step >= cd.r_step_limit));
}

void descent_step(CoordinateDescent& cd, PlacementEvaluator& evaluator, base::Xoshiro256pp& rng) {
  const float r = cd.pos.rotation;
  const float x = cd.pos.translation.first;
  const float y = cd.pos.translation.second;
  const float sx = cd.t_steps.first;
  const float sy = cd.t_steps.second;
  DTransformation c1, c2;
  switch (cd.axis) {
    case DescentAxis::Horizontal:
      c1 = candidate(r, x + sx, y);
      c2 = candidate(r, x - sx, y);
      break;
    case DescentAxis::Vertical:
      c1 = candidate(r, x, y + sy);
      c2 = candidate(r, x, y - sy);
      break;
    case DescentAxis::ForwardDiag:
      c1 = candidate(r, x + sx, y + sy);
      c2 = candidate(r, x - sx, y - sy);
      break;
    case DescentAxis::BackwardDiag:
      c1 = candidate(r, x - sx, y + sy);
      c2 = candidate(r, x + sx, y - sy);
      break;
    case DescentAxis::Wiggle:
      c1 = candidate(r + cd.r_step, x, y);
      c2 = candidate(r - cd.r_step, x, y);
      break;
  }
  // Both candidates are evaluated against the value held before this step; the first one stands
  // unless better() prefers the second.
  const SampleEval e1 = evaluator.evaluate(c1, cd.eval);
  const SampleEval e2 = evaluator.evaluate(c2, cd.eval);
  const bool second = better(e2, e1);
  const DTransformation& c = second ? c2 : c1;
  const SampleEval& ce = second ? e2 : e1;

  // An equal value moves the item but counts as a failure.
  const std::weak_ordering o = inner::compare_sample_evals(ce, cd.eval);
  // A tie has to shrink the step: on flat ground, moves of equal value could otherwise go on
  // without the steps ever reaching their limits.
  const float f = o < 0 ? 1.1f : 0.5f;
  if (o <= 0) {
    cd.pos = c;
    cd.eval = ce;
  }
  switch (cd.axis) {
    case DescentAxis::Horizontal:
      cd.t_steps.first *= f;
      break;
    case DescentAxis::Vertical:
      cd.t_steps.second *= f;
      break;
    case DescentAxis::ForwardDiag:
    case DescentAxis::BackwardDiag:
      // The two steps share the factor, so their product changes by f: a failure takes each to
      // about 0.707 of its length, a success to about 1.049.
      cd.t_steps.first *= std::sqrt(f);
      cd.t_steps.second *= std::sqrt(f);
      break;
    case DescentAxis::Wiggle:
      cd.r_step *= f;
      break;
  }
  if (!(o < 0)) cd.axis = draw_axis(cd.wiggle, rng);
}

Sample descend(const Sample& start, PlacementEvaluator& evaluator, const DescentSettings& settings,
               base::Xoshiro256pp& rng) {
  const std::uint64_t evals_before = evaluator.evaluation_count();
  CoordinateDescent cd = start_descent(start, settings, rng);
  // If the starting steps are already below their limits, the loop does not run and the start
  // comes back unchanged, though an axis was still drawn from rng.
  while (!descent_done(cd)) {
    descent_step(cd, evaluator, rng);
    COLLISION_LOG(collision::LogLevel::Trace, kDescentLogTarget, "CD: {}", coordinate_descent_debug(cd));
  }
  COLLISION_LOG(collision::LogLevel::Trace, kDescentLogTarget, "CD: {} evals, {} -> {}, eval: {}",
                evaluator.evaluation_count() - evals_before, collision::d_transformation_debug(start.transf),
                collision::d_transformation_debug(cd.pos), sample_eval_debug(cd.eval));
  return Sample{cd.pos, cd.eval};
}

}  // namespace inner

// Runs the inner version under guard_invariants, so a refused candidate reaches the caller as an
// error result instead of a Sample.
collision::Result<Sample> descend(const Sample& start, PlacementEvaluator& evaluator, const DescentSettings& settings,
                                  base::Xoshiro256pp& rng) {
  return collision::guard_invariants([&] { return inner::descend(start, evaluator, settings, rng); });
}

}  // namespace torvane::optimizer
