// Uniform random placements of one item: for each rotation it may take, the
// range of translations that keeps its rotated box inside the container and
// its origin inside a sample box; a draw picks a rotation, then x and y.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "base/random.hpp"
#include "collision/d_transformation.hpp"
#include "collision/item.hpp"

namespace torvane::optimizer {

struct RotationWindow {
  float rotation = 0.0f;  // radians
  float x_lo = 0.0f, x_hi = 0.0f;
  float y_lo = 0.0f, y_hi = 0.0f;
};

// The angles the sampler tries: {0} for a fixed item, the 16 multiples of
// pi/8 for any angle, the item's list otherwise.
std::vector<float> sampled_rotations(const collision::Item& item);

class WindowSampler {
 public:
  explicit WindowSampler(std::vector<RotationWindow> windows) : windows_(std::move(windows)) {}
  // None when no rotation leaves a usable window. Entry point: broken
  // invariants come back as Invariant errors.
  static collision::Result<std::optional<WindowSampler>> create(const collision::Rect& sample_box,
                                                                 const collision::Item& item,
                                                                 const collision::Rect& container_box);
  // A window chosen uniformly, then x and y uniformly in it (no draw for a
  // single value); never reflected.
  collision::DTransformation sample(base::Xoshiro256pp& rng) const;
  const std::vector<RotationWindow>& windows() const { return windows_; }

 private:
  std::vector<RotationWindow> windows_;
};

namespace inner {
std::optional<WindowSampler> new_window_sampler(const collision::Rect& sample_box, const collision::Item& item,
                                                const collision::Rect& container_box);
}  // namespace inner

}  // namespace torvane::optimizer
