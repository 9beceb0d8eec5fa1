#include "optimizer/collision_loss.hpp"

#include <algorithm>
#include <cmath>

#include "optimizer/run_context.hpp"
#include "optimizer/sample_eval.hpp"

namespace torvane::optimizer {

using collision::Rect;
using collision::SimplePolygon;
using collision::SPSurrogate;

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace

float decayed_depth(float d, float eps) {
  if (d >= eps) return d;
  return eps * eps / (2.0f * eps - d);
}

namespace inner {

float pair_collision_loss(const SimplePolygon& a, const SimplePolygon& b) {
  const SPSurrogate& sa = surrogate_of(a);
  const SPSurrogate& sb = surrogate_of(b);
  const float eps = 0.01f * std::max(a.diameter, b.diameter);
  float sum = 0.0f;
  for (const collision::Circle& p : sb.poles) {
    for (const collision::Circle& q : sa.poles) {
      const float dx = p.center.x - q.center.x;
      const float dy = p.center.y - q.center.y;
      const float depth = p.radius + q.radius - std::sqrt(dx * dx + dy * dy);
      sum += std::min(p.radius, q.radius) * decayed_depth(depth, eps);
    }
  }
  const float raw = std::sqrt(eps * eps + kPi * sum);
  return raw * std::sqrt(std::sqrt(sa.hull_area) * std::sqrt(sb.hull_area));
}

float exterior_collision_loss(const SimplePolygon& a, const Rect& c) {
  const Rect& r = a.bbox;
  const float area = (r.x_max - r.x_min) * (r.y_max - r.y_min);
  const float lo_x = std::max(r.x_min, c.x_min);
  const float lo_y = std::max(r.y_min, c.y_min);
  const float hi_x = std::min(r.x_max, c.x_max);
  const float hi_y = std::min(r.y_max, c.y_max);
  float v;
  if (!(lo_x < hi_x) || !(lo_y < hi_y)) {
    auto mid = [](float lo, float hi) { return static_cast<float>((double{lo} + double{hi}) * 0.5); };
    const float dx = mid(r.x_min, r.x_max) - mid(c.x_min, c.x_max);
    const float dy = mid(r.y_min, r.y_max) - mid(c.y_min, c.y_max);
    v = std::sqrt(dx * dx + dy * dy) + area;
  } else {
    v = 0.0001f * area + (area - (hi_x - lo_x) * (hi_y - lo_y));
  }
  const float h = surrogate_of(a).hull_area;
  return 2.0f * std::sqrt(v) * std::sqrt(std::sqrt(h) * std::sqrt(h));
}

void remove_own_entity(collision::HazardCollector& collector, const collision::HazardEntity& entity) {
  ok_or_fatal(collector.remove_entity(entity));
}

}  // namespace inner

collision::Result<float> pair_collision_loss(const SimplePolygon& a, const SimplePolygon& b) {
  return collision::guard_invariants([&] { return inner::pair_collision_loss(a, b); });
}
collision::Result<float> exterior_collision_loss(const SimplePolygon& a, const Rect& container) {
  return collision::guard_invariants([&] { return inner::exterior_collision_loss(a, container); });
}
collision::Result<void> remove_own_entity(collision::HazardCollector& collector,
                                          const collision::HazardEntity& entity) {
  return collision::guard_invariants([&] { inner::remove_own_entity(collector, entity); });
}

}  // namespace torvane::optimizer
