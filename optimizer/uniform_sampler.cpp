/*
 * Works out where an item can go without leaving the container, then draws random placements from
 * those ranges. The setup turns the shape by each allowed angle, intersects the permitted
 * translations with the sample box on each axis, and keeps a window per angle that fits. Sampling
 * only reads these windows, so the generator is the sole state that changes between draws.
 */
#include "optimizer/uniform_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "collision/simple_polygon.hpp"

namespace torvane::optimizer {

using collision::Rect;

namespace {

// The part of [lo, hi] of translations keeping [r_lo, r_hi] inside [c_lo, c_hi]
// that lies in [s_lo, s_hi]; none when empty or not finite.
std::optional<std::pair<float, float>> axis_window(float r_lo, float r_hi, float c_lo, float c_hi, float s_lo,
                                                   float s_hi) {
  // A box from -2 to 3 in a container from 0 to 10 may shift by 2 to 7; a sample range of 5 to 20
  // narrows that to 5 to 7. A box wider than the container gives lo > hi and no window.
  const float lo = c_lo - r_lo;
  const float hi = c_hi - r_hi;
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return std::nullopt;
  if (!std::isfinite(s_lo) || !std::isfinite(s_hi) || s_lo > s_hi) return std::nullopt;
  const float w_lo = std::max(lo, s_lo);
  const float w_hi = std::min(hi, s_hi);
  if (w_hi < w_lo) return std::nullopt;
  return std::pair{w_lo, w_hi};
}

// Equal ends leave the generator untouched, so a sample may use fewer draws.
float draw_in(float lo, float hi, base::Xoshiro256pp& rng) { return lo == hi ? lo : rng.uniform_f32(lo, hi); }

}  // namespace

std::vector<float> sampled_rotations(const collision::Item& item) {
  const collision::RotationSet& r = item.orientations.rotations;
  switch (r.kind) {
    case collision::RotationKind::Fixed:
      return {0.0f};
    case collision::RotationKind::Continuous: {
      constexpr float kEighthPi = static_cast<float>(3.14159265358979323846 / 8.0);
      std::vector<float> out;
      // Multiplying k avoids the rounding a running sum would gather; k stops at 15, short of a
      // full turn, so no direction comes twice.
      for (int k = 0; k < 16; ++k) out.push_back(static_cast<float>(k) * kEighthPi);
      return out;
    }
    case collision::RotationKind::Discrete:
      break;
  }
  return r.angles;
}

namespace inner {

std::optional<WindowSampler> new_window_sampler(const Rect& s, const collision::Item& item, const Rect& c) {
  std::vector<RotationWindow> windows;
  const collision::SimplePolygon& shape = *item.collision_shape;
  // One buffer serves all angles, and each turn starts from the unturned shape, so rounding does
  // not build up.
  collision::SimplePolygon turned = shape;
  for (const float angle : sampled_rotations(item)) {
    const collision::Transformation t = collision::value_or_fatal(collision::rotation_transformation(angle));
    if (auto r = collision::transform_polygon_into(turned, shape, t); !r) collision::fatal(r.error().message);
    const Rect& rb = turned.bbox;
    const auto x = axis_window(rb.x_min, rb.x_max, c.x_min, c.x_max, s.x_min, s.x_max);
    if (!x) continue;
    const auto y = axis_window(rb.y_min, rb.y_max, c.y_min, c.y_max, s.y_min, s.y_max);
    if (!y) continue;
    windows.push_back(RotationWindow{angle, x->first, x->second, y->first, y->second});
  }
  // Returning none here keeps sample from choosing out of an empty list.
  if (windows.empty()) return std::nullopt;
  return WindowSampler(std::move(windows));
}

}  // namespace inner

collision::Result<std::optional<WindowSampler>> WindowSampler::create(const Rect& sample_box,
                                                                      const collision::Item& item,
                                                                      const Rect& container_box) {
  return collision::guard_invariants([&] { return inner::new_window_sampler(sample_box, item, container_box); });
}

collision::DTransformation WindowSampler::sample(base::Xoshiro256pp& rng) const {
  // Each fitting rotation is equally likely, whatever the size of its window. The order of
  // rotation, x, y decides which placements a seed yields.
  const RotationWindow& w = windows_[rng.choose_index(windows_.size())];
  const float x = draw_in(w.x_lo, w.x_hi, rng);
  const float y = draw_in(w.y_lo, w.y_hi, rng);
  return collision::DTransformation{false, w.rotation, {x, y}};
}

}  // namespace torvane::optimizer
