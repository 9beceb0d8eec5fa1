#include "collision/piers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "collision/item.hpp"
#include "collision/pole_search.hpp"
#include "collision/transformation.hpp"

namespace torvane::collision {
namespace {

constexpr float kShortening = 0.999f;

bool outside_every_pole(Point p, std::span<const Circle> poles) {
  for (const Circle& c : poles) {
    Point v = p - c.center;
    if (!(dot(v, v) > c.radius * c.radius)) return false;
  }
  return true;
}

// 0 inside a pole, else the distance to the nearest pole's border; far caps it.
float pole_distance(Point p, std::span<const Circle> poles, float far) {
  float best = far;
  for (const Circle& c : poles) {
    Point v = p - c.center;
    float sq = dot(v, v);
    float d = sq < c.radius * c.radius ? 0.0f : std::sqrt(sq) - c.radius;
    if (d < best) best = d;  // NaN never compares less: skipped
  }
  return best;
}

}  // namespace

namespace inner {

std::vector<Edge> clip_ray(const SimplePolygon& poly, const Edge& ray) {
  if (polygon_contains_point(poly, ray.start) || polygon_contains_point(poly, ray.end))
    fatal("assertion failed: !shape.collides_with(&ray.start) && !shape.collides_with(&ray.end)");
  std::vector<Point> crossings = inner::edge_polygon_crossings(poly, 0, poly.points.size(), ray);
  struct Crossing {
    float distance;
    Point at;
  };
  std::vector<Crossing> sorted;
  sorted.reserve(crossings.size());
  for (const Point& p : crossings) {
    Point v = p - ray.start;
    float d = std::sqrt(dot(v, v));
    if (std::isnan(d)) fatal("distance of a ray crossing is NaN");
    sorted.push_back({d, p});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Crossing& a, const Crossing& b) { return a.distance < b.distance; });
  std::vector<Edge> out;
  const float factor = kShortening - 1.0f;  // -0.0009999871
  for (std::size_t k = 0; k + 1 < sorted.size(); k += 2) {
    Point a = sorted[k].at;
    Point b = sorted[k + 1].at;
    if (a == b) continue;
    // Each end moves towards the other by half of 0.001 of the length.
    Point shift = factor * (b - a);
    shift = {shift.x / 2.0f, shift.y / 2.0f};
    out.push_back(Edge{a - shift, b + shift});
  }
  return out;
}

Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles, const RayClipper& clip) {
  if (count == 0) return std::vector<Edge>{};

  const Rect square = inner::bounding_square(poly.bbox);
  // Width and height of the square are equal up to rounding; each is used
  // where the sweep's direction asks for it.
  const float side_x = square.x_max - square.x_min;
  const float side_y = square.y_max - square.y_min;
  // The item preparation's centroid, so that every step rounds it alike.
  const Point centroid = polygon_centroid(poly);
  const Edge base_ray = value_or_fatal(
      new_edge({centroid.x, centroid.y - 2.0f * side_y}, {centroid.x, centroid.y + 2.0f * side_y}));

  const float translation_step = side_x / static_cast<float>(kPierTranslations);
  std::vector<Transformation> translations;
  translations.reserve(kPierTranslations);
  for (int i = 0; i < kPierTranslations; ++i)
    translations.push_back(
        inner::translate_transformation(Transformation{}, square.x_min + static_cast<float>(i) * translation_step, 0.0f));

  const float angle_step = static_cast<float>(std::numbers::pi / 90.0);
  std::vector<Edge> candidates;
  for (int k = 0; k < kPierAngles; ++k) {
    float angle = static_cast<float>(k) * angle_step;
    for (const Transformation& move : translations) {
      Edge ray = base_ray;
      inner::transform_edge(ray, inner::rotate_transformation(move, angle));
      std::vector<Edge> parts = clip(poly, ray);
      candidates.insert(candidates.end(), parts.begin(), parts.end());
    }
  }

  const float grid_x = side_x / static_cast<float>(kPierGrid - 1);
  const float grid_y = side_y / static_cast<float>(kPierGrid - 1);
  std::vector<Point> samples;
  for (int j = 0; j < kPierGrid; ++j)
    for (int k = 0; k < kPierGrid; ++k) {
      Point p{square.x_min + static_cast<float>(j) * grid_x, square.y_min + static_cast<float>(k) * grid_y};
      if (polygon_contains_point(poly, p) && outside_every_pole(p, fail_fast_poles)) samples.push_back(p);
    }

  const float reach = 0.1f * side_x;
  // The square root of w^2 x h^2 is the box's area, not its diagonal; kept
  // as the cap of both distances because every choice depends on it.
  const float box_w = poly.bbox.x_max - poly.bbox.x_min;
  const float box_h = poly.bbox.y_max - poly.bbox.y_min;
  const float far = std::sqrt(box_w * box_w * (box_h * box_h));

  // Pole distances do not change from one choice to the next, and the
  // pier distance only ever drops to the newest pier's: both kept up to date.
  std::vector<float> pole_dist(samples.size());
  std::vector<float> pier_dist(samples.size(), far);
  for (std::size_t s = 0; s < samples.size(); ++s) pole_dist[s] = pole_distance(samples[s], fail_fast_poles, far);

  std::vector<Edge> piers;
  piers.reserve(count);
  for (std::uint64_t round = 0; round < count; ++round) {
    if (!piers.empty())
      for (std::size_t s = 0; s < samples.size(); ++s) {
        float d = edge_distance_to_point(piers.back(), samples[s]);
        if (d < pier_dist[s]) pier_dist[s] = d;
      }
    if (candidates.empty()) return input_error("no ray found");
    std::size_t best = 0;
    float best_loss = 0.0f;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      float loss = 0.0f;
      for (std::size_t s = 0; s < samples.size(); ++s) {
        float e = edge_distance_to_point(candidates[c], samples[s]);
        float m = std::isnan(e) ? pier_dist[s] : std::min(e, pier_dist[s]);
        float v = m < reach ? std::min(m, pole_dist[s]) : pole_dist[s];
        loss += v * v;
      }
      if (std::isnan(loss)) fatal("pier loss is NaN");
      if (c == 0 || loss < best_loss) {
        best = c;
        best_loss = loss;
      }
    }
    piers.push_back(candidates[best]);
  }
  return piers;
}

Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles) {
  return inner::generate_piers(poly, count, fail_fast_poles,
                               [](const SimplePolygon& p, const Edge& ray) { return inner::clip_ray(p, ray); });
}

}  // namespace inner

Result<std::vector<Edge>> generate_piers(const SimplePolygon& poly, std::uint64_t count,
                                         std::span<const Circle> fail_fast_poles) {
  return guard_invariants([&] { return inner::generate_piers(poly, count, fail_fast_poles); });
}

Result<std::vector<Edge>> clip_ray(const SimplePolygon& poly, const Edge& ray) {
  return guard_invariants([&] { return inner::clip_ray(poly, ray); });
}

}  // namespace torvane::collision
