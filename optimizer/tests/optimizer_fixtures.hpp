// Shared fixtures of the optimizer tests: problems built from the collision
// engine's item fixtures, placements, and a settable clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "collision/problem.hpp"
#include "collision/tests/packing_fixtures.hpp"
#include "optimizer/sample_eval.hpp"

namespace torvane::optimizer::testing {

using collision::testing::outline_item;
using collision::testing::plain_import_config;
using collision::testing::rectangle_item;

inline collision::SPInstance make_instance(std::vector<collision::ItemInput> items, float height,
                                           collision::ImportConfig config = plain_import_config()) {
  return collision::build_sp_instance(config, collision::SPInstanceInput{"torvane", std::move(items), 0.0f, height})
      .value();
}

inline collision::SPProblem make_problem(std::vector<collision::ItemInput> items, float height, float width = 0.0f) {
  collision::SPProblem p = collision::new_sp_problem(make_instance(std::move(items), height)).value();
  if (width > 0.0f) collision::change_strip_width(p, width).value();
  return p;
}

inline collision::DTransformation at(float x, float y, float rotation = 0.0f) {
  return collision::DTransformation{false, rotation, {x, y}};
}

inline collision::ItemInput with_angles(collision::ItemInput in, std::vector<float> degrees) {
  in.rotations.value = collision::RotationInput::Discrete{std::move(degrees)};
  return in;
}
inline collision::ItemInput any_angle(collision::ItemInput in) {
  in.rotations.value = collision::RotationInput::Continuous{};
  return in;
}
inline collision::ItemInput fixed(collision::ItemInput in) {
  in.rotations.value = collision::RotationInput::Discrete{{0.0f}};
  return in;
}

// A clock that stands still until a test moves it; installed for one scope.
class ScopedFakeClock {
 public:
  ScopedFakeClock() {
    ticks().store(0);
    base::set_steady_source(&now);
  }
  ~ScopedFakeClock() { base::set_steady_source(nullptr); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

  static base::SteadyInstant now() { return base::SteadyInstant(std::chrono::nanoseconds(ticks().load())); }
  void advance(std::chrono::nanoseconds d) { ticks().fetch_add(d.count()); }

 private:
  static std::atomic<std::int64_t>& ticks() {
    static std::atomic<std::int64_t> t{0};
    return t;
  }
};

// A clock that moves on by a fixed step at every read, so that time passes
// with the work done; installed for one scope.
class ScopedTickingClock {
 public:
  explicit ScopedTickingClock(std::chrono::nanoseconds step) {
    ticks().store(0);
    step_ns().store(step.count());
    base::set_steady_source(&now);
  }
  ~ScopedTickingClock() { base::set_steady_source(nullptr); }
  ScopedTickingClock(const ScopedTickingClock&) = delete;
  ScopedTickingClock& operator=(const ScopedTickingClock&) = delete;

  static base::SteadyInstant now() {
    return base::SteadyInstant(std::chrono::nanoseconds(ticks().fetch_add(step_ns().load()) + step_ns().load()));
  }
  // The instant of the last read, without moving the clock.
  static base::SteadyInstant peek() { return base::SteadyInstant(std::chrono::nanoseconds(ticks().load())); }

 private:
  static std::atomic<std::int64_t>& ticks() {
    static std::atomic<std::int64_t> t{0};
    return t;
  }
  static std::atomic<std::int64_t>& step_ns() {
    static std::atomic<std::int64_t> s{0};
    return s;
  }
};

// An evaluator scoring candidates with a function and recording them.
class ScriptedEvaluator final : public PlacementEvaluator {
 public:
  explicit ScriptedEvaluator(std::function<SampleEval(const collision::DTransformation&)> f) : f_(std::move(f)) {}
  SampleEval evaluate(const collision::DTransformation& t, const std::optional<SampleEval>&) override {
    seen.push_back(t);
    return f_(t);
  }
  std::uint64_t evaluation_count() const override { return seen.size(); }
  std::vector<collision::DTransformation> seen;

 private:
  std::function<SampleEval(const collision::DTransformation&)> f_;
};

}  // namespace torvane::optimizer::testing
