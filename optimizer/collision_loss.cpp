#include "optimizer/collision_loss.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// min(p_r, q_r) x decayed_depth(p_r + q_r - |p - q|, eps), as the plain
// expression computes it.
inline float pole_term(float px, float py, float pr, float qx, float qy, float qr, float eps) {
  const float dx = px - qx;
  const float dy = py - qy;
  const float depth = pr + qr - std::sqrt(dx * dx + dy * dy);
  return std::min(pr, qr) * decayed_depth(depth, eps);
}

// The terms of one row (pole p of b against every pole of a) into c.term.
// The vector form performs the same single operations in the same order
// (subtract, multiply, add, square root, compare, divide, minimum), each
// exactly rounded, so every term is bit for bit the scalar one.
inline void row_terms(PoleColumns& c, std::size_t n, float px, float py, float pr, float eps) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 vpx = _mm_set1_ps(px), vpy = _mm_set1_ps(py), vpr = _mm_set1_ps(pr);
  const __m128 veps = _mm_set1_ps(eps), veps2 = _mm_set1_ps(eps * eps), vtwo_eps = _mm_set1_ps(2.0f * eps);
  for (; k + 4 <= n; k += 4) {
    const __m128 qx = _mm_loadu_ps(&c.x[k]), qy = _mm_loadu_ps(&c.y[k]), qr = _mm_loadu_ps(&c.r[k]);
    const __m128 dx = _mm_sub_ps(vpx, qx);
    const __m128 dy = _mm_sub_ps(vpy, qy);
    const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
    const __m128 depth = _mm_sub_ps(_mm_add_ps(vpr, qr), dist);
    const __m128 near = _mm_div_ps(veps2, _mm_sub_ps(vtwo_eps, depth));
    const __m128 deep = _mm_cmpge_ps(depth, veps);
    const __m128 decayed = _mm_or_ps(_mm_and_ps(deep, depth), _mm_andnot_ps(deep, near));
    // std::min(p_r, q_r) is (q_r < p_r) ? q_r : p_r, which _mm_min_ps(q_r, p_r) gives.
    _mm_storeu_ps(&c.term[k], _mm_mul_ps(_mm_min_ps(qr, vpr), decayed));
  }
#endif
  for (; k < n; ++k) c.term[k] = pole_term(px, py, pr, c.x[k], c.y[k], c.r[k], eps);
}

}  // namespace

void PoleColumns::fill(const SPSurrogate& s) {
  n = s.poles.size();
  x.resize(n + 4);
  y.resize(n + 4);
  r.resize(n + 4);
  term.resize(n + 4);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = s.poles[k].center.x;
    y[k] = s.poles[k].center.y;
    r[k] = s.poles[k].radius;
  }
}

float weighted_pair_collision_loss(const SimplePolygon& a, const SimplePolygon& b, float weight, float remaining) {
  thread_local PoleColumns columns;
  columns.fill(surrogate_of(a));
  return weighted_pair_collision_loss(columns, a, b, weight, remaining);
}

float weighted_pair_collision_loss(PoleColumns& columns, const SimplePolygon& a, const SimplePolygon& b, float weight,
                                   float remaining) {
  const SPSurrogate& sa = surrogate_of(a);
  const SPSurrogate& sb = surrogate_of(b);
  const float eps = 0.01f * std::max(a.diameter, b.diameter);
  const float scale = std::sqrt(std::sqrt(sa.hull_area) * std::sqrt(sb.hull_area));
  // Every term is positive and the sum only grows, as does the loss over
  // the sum: once a partial sum's loss is beyond the bound, the whole one is.
  const bool bounded = remaining < std::numeric_limits<float>::infinity() && weight >= 0.0f;
  const std::size_t n = columns.n;
  // The loss is a non-decreasing function of the sum (each step rounds
  // monotonically), so a sum at most `safe`, whose loss was found within the
  // bound, cannot pass it: those rows skip the square root.
  auto loss_of = [&](float s) { return weight * (std::sqrt(eps * eps + kPi * s) * scale); };
  float safe = -1.0f;
  if (bounded && weight > 0.0f && scale > 0.0f) {
    const float r = remaining / weight / scale;
    const float guess = 0.999f * ((r * r - eps * eps) / kPi);
    if (guess >= 0.0f && guess < std::numeric_limits<float>::infinity() && !(remaining < loss_of(guess)))
      safe = guess;
  }
  float sum = 0.0f;
  for (const collision::Circle& p : sb.poles) {
    row_terms(columns, n, p.center.x, p.center.y, p.radius, eps);
    for (std::size_t k = 0; k < n; ++k) sum += columns.term[k];
    if (bounded && !(sum <= safe) && remaining < loss_of(sum)) return std::numeric_limits<float>::infinity();
  }
  const float raw = std::sqrt(eps * eps + kPi * sum);
  return weight * (raw * scale);
}

float pair_collision_loss(const SimplePolygon& a, const SimplePolygon& b) {
  const SPSurrogate& sa = surrogate_of(a);
  const SPSurrogate& sb = surrogate_of(b);
  const float eps = 0.01f * std::max(a.diameter, b.diameter);
  thread_local PoleColumns columns;
  columns.fill(sa);
  const std::size_t n = sa.poles.size();
  float sum = 0.0f;
  for (const collision::Circle& p : sb.poles) {
    row_terms(columns, n, p.center.x, p.center.y, p.radius, eps);
    for (std::size_t k = 0; k < n; ++k) sum += columns.term[k];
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
