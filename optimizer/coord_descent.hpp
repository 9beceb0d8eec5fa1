// Refinement of one sample by coordinate descent: steps along one axis at a
// time (horizontal, vertical, the two diagonals, or the rotation), longer
// while they help, shorter and on a new random axis when they do not, until
// every step has fallen below its limit.
#pragma once

#include <string>
#include <utility>

#include "base/random.hpp"
#include "optimizer/sample_eval.hpp"

namespace torvane::optimizer {

// A candidate transformation with its evaluation.
struct Sample {
  collision::DTransformation transf;
  SampleEval eval;
};

enum class DescentAxis : std::uint8_t { Horizontal, Vertical, ForwardDiag, BackwardDiag, Wiggle };

struct DescentSettings {
  float t_step_start = 0.0f;  // x and y
  float t_step_limit = 0.0f;
  float r_step_start = 0.0f;  // radians
  float r_step_limit = 0.0f;
  bool wiggle = false;  // whether rotation steps are tried
};

// The state of one descent.
struct CoordinateDescent {
  collision::DTransformation pos;
  SampleEval eval;
  DescentAxis axis = DescentAxis::Horizontal;
  std::pair<float, float> t_steps{0.0f, 0.0f};
  float r_step = 0.0f;
  float t_step_limit = 0.0f;
  float r_step_limit = 0.0f;
  bool wiggle = false;
};

std::string coordinate_descent_debug(const CoordinateDescent& cd);

// Entry point: the evaluator's broken invariants come back as Invariant errors.
collision::Result<Sample> descend(const Sample& start, PlacementEvaluator& evaluator,
                                  const DescentSettings& settings, base::Xoshiro256pp& rng);

namespace inner {
// One descent as its three steps, for the tests of the step rules.
CoordinateDescent start_descent(const Sample& start, const DescentSettings& settings, base::Xoshiro256pp& rng);
bool descent_done(const CoordinateDescent& cd);
// Two candidates along the axis, a move when not worse, the axis's steps scaled.
void descent_step(CoordinateDescent& cd, PlacementEvaluator& evaluator, base::Xoshiro256pp& rng);
Sample descend(const Sample& start, PlacementEvaluator& evaluator, const DescentSettings& settings,
               base::Xoshiro256pp& rng);
}  // namespace inner

}  // namespace torvane::optimizer
