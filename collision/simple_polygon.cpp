#include "collision/simple_polygon.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "collision/convex_hull.hpp"
#include "collision/pole_search.hpp"
#include "collision/ring_boxes.hpp"

namespace torvane::collision {
namespace {

constexpr float kMaxF32 = 3.4028235e38f;

kernel::Rect kernel_box(Point a, Point b) {
  return {{std::min<double>(a.x, b.x), std::min<double>(a.y, b.y)},
          {std::max<double>(a.x, b.x), std::max<double>(a.y, b.y)}};
}

inner::RingBox ring_box(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The first crossing pair of edges (i, j), j >= i + 2, in lexicographic order,
// for finite points. The edges of one bucket of the growing boxes are taken
// together: one query with their joint box, then each edge j it yields is
// tested against each edge i of the bucket whose box meets its own. A
// bucket with a crossing holds the least i that has one, as every earlier
// bucket had none.
bool first_crossing_pair(const std::vector<Point>& pts, std::size_t& i_out, std::size_t& j_out) {
  const std::size_t n = pts.size();
  const inner::RingBoxes edges(n, [&](std::uint32_t k) { return ring_box(pts[k], pts[(k + 1) % n]); });
  constexpr std::size_t kBucket = inner::RingBoxes::kBucket;
  inner::RingBox boxes[kBucket];
  for (std::size_t i0 = 0; i0 < n; i0 += kBucket) {
    const std::size_t count = std::min(kBucket, n - i0);
    inner::RingBox all = ring_box(pts[i0], pts[(i0 + 1) % n]);
    for (std::size_t a = 0; a < count; ++a) {
      const std::size_t i = i0 + a;
      boxes[a] = ring_box(pts[i], pts[(i + 1) % n]);
      all = {std::min(all.x0, boxes[a].x0), std::min(all.y0, boxes[a].y0), std::max(all.x1, boxes[a].x1),
             std::max(all.y1, boxes[a].y1)};
    }
    std::size_t best_i = n, best_j = n;
    edges.visit(
        all,
        [&](std::uint32_t j) {
          Edge b{pts[j], pts[(j + 1) % n]};
          const inner::RingBox own = ring_box(b.start, b.end);
          if (!inner::ring_boxes_meet(own, all)) return true;
          for (std::size_t a = 0; a < count; ++a) {
            const std::size_t i = i0 + a;
            if (i > best_i) break;
            if (j < i + 2 || (i == 0 && j == n - 1)) continue;
            if (i == best_i && j >= best_j) break;
            if (!inner::ring_boxes_meet(own, boxes[a])) continue;
            if (edges_intersect(Edge{pts[i], pts[(i + 1) % n]}, b)) {
              best_i = i;
              best_j = j;
              break;
            }
          }
          return true;
        },
        static_cast<std::uint32_t>(i0 + 2));
    if (best_i < n) {
      i_out = best_i;
      j_out = best_j;
      return true;
    }
  }
  return false;
}

float signed_area(const std::vector<Point>& pts) {
  std::size_t n = pts.size();
  float sum = 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    const Point& a = pts[k];
    const Point& b = pts[(k + 1) % n];
    sum += (a.x - b.x) * (a.y + b.y);
  }
  return 0.5f * sum;
}

// The largest square over the pairs of finite hull points that can reach
// it: by their distances from the box's centre, largest first, a pair whose
// sum of distances (squared, with a margin far above the rounding of the
// square computed in single precision) stays below the largest square found
// cannot hold the largest one. The squares of the pairs read are computed
// as the plain loop computes them, so the largest is the same bit for bit.
float pruned_diameter(std::span<const Point> hull) {
  const std::size_t h = hull.size();
  double x0 = hull[0].x, x1 = x0, y0 = hull[0].y, y1 = y0;
  for (const Point& p : hull) {
    x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
    y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
  }
  const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
  std::vector<std::pair<double, std::uint32_t>> by_reach(h);
  for (std::size_t k = 0; k < h; ++k) {
    const double dx = double(hull[k].x) - cx, dy = double(hull[k].y) - cy;
    by_reach[k] = {std::sqrt(dx * dx + dy * dy), static_cast<std::uint32_t>(k)};
  }
  std::sort(by_reach.begin(), by_reach.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  constexpr double kMargin = 1.0 + 1e-6;
  std::int32_t top = 0;
  for (std::size_t a = 0; a + 1 < h; ++a) {
    const auto [ra, i] = by_reach[a];
    const double first = ra + by_reach[a + 1].first;
    if (first * first * kMargin < double(std::bit_cast<float>(top))) break;
    for (std::size_t b = a + 1; b < h; ++b) {
      const auto [rb, j] = by_reach[b];
      const double reach = ra + rb;
      if (reach * reach * kMargin < double(std::bit_cast<float>(top))) break;
      const float dx = hull[i].x - hull[j].x, dy = hull[i].y - hull[j].y;
      const float d = dx * dx + dy * dy;
      top = std::max(top, std::bit_cast<std::int32_t>(d));
    }
  }
  return std::sqrt(std::bit_cast<float>(top));
}

// The same over a counter-clockwise hull by angle about the mean of its
// points: pi and pj at distances ri, rj from it, their rays an angle D
// apart, lie sqrt(ri^2 + rj^2 - 2 ri rj cos D) apart, at most the larger of
// that for rj the least and the greatest distance of any hull point. From
// each point the others are read outwards from the one opposite, both ways,
// until that bound (with the margin) stays below the largest square found:
// on a hull near a circle, a few pairs a point instead of all of them. A
// hull whose angles do not run round once in order goes to the search by
// distance alone.
float angular_diameter(std::span<const Point> hull) {
  const std::size_t h = hull.size();
  double cx = 0.0, cy = 0.0;
  for (const Point& p : hull) cx += p.x, cy += p.y;
  cx /= double(h), cy /= double(h);
  std::vector<double> angle(h), reach(h);
  double r_min = std::numeric_limits<double>::infinity(), r_max = 0.0;
  std::size_t first = 0, descents = 0;
  for (std::size_t k = 0; k < h; ++k) {
    const double dx = double(hull[k].x) - cx, dy = double(hull[k].y) - cy;
    angle[k] = std::atan2(dy, dx);
    reach[k] = std::sqrt(dx * dx + dy * dy);
    r_min = std::min(r_min, reach[k]), r_max = std::max(r_max, reach[k]);
  }
  for (std::size_t k = 0; k < h; ++k) {
    const double next = angle[(k + 1) % h];
    if (!(next > angle[k])) {
      ++descents;
      first = (k + 1) % h;
    }
  }
  if (descents != 1 || !(r_min > 0.0)) return pruned_diameter(hull);
  // Positions from `first` on, their angles ascending.
  auto at = [&](std::size_t k) { return (first + k) % h; };
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kMargin = 1.0 + 1e-6;
  std::int32_t top = 0;
  auto bound = [&](double ri, double gap) {
    const double c = std::cos(gap);
    return std::max(ri * ri + r_min * r_min - 2.0 * ri * r_min * c, ri * ri + r_max * r_max - 2.0 * ri * r_max * c);
  };
  auto read = [&](std::size_t i, std::size_t j) {
    const float dx = hull[i].x - hull[j].x, dy = hull[i].y - hull[j].y;
    const float d = dx * dx + dy * dy;
    top = std::max(top, std::bit_cast<std::int32_t>(d));
  };
  for (std::size_t i = 0; i < h; ++i) {
    double opposite = angle[i] + kPi;
    if (opposite > kPi) opposite -= 2.0 * kPi;
    // The first position whose angle is at least the opposite one.
    std::size_t lo = 0, hi = h;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (angle[at(mid)] < opposite) lo = mid + 1;
      else hi = mid;
    }
    // Forwards from there, then backwards from the one before: the rays'
    // angle shrinks from about pi towards 0 either way.
    for (std::size_t step = 0; step < h; ++step) {
      const std::size_t j = at((lo + step) % h);
      if (j == i) break;
      double gap = std::fabs(angle[j] - angle[i]);
      if (gap > kPi) gap = 2.0 * kPi - gap;
      if (bound(reach[i], gap) * kMargin < double(std::bit_cast<float>(top))) break;
      read(i, j);
    }
    for (std::size_t step = 1; step <= h; ++step) {
      const std::size_t j = at((lo + h - step) % h);
      if (j == i) break;
      double gap = std::fabs(angle[j] - angle[i]);
      if (gap > kPi) gap = 2.0 * kPi - gap;
      if (bound(reach[i], gap) * kMargin < double(std::bit_cast<float>(top))) break;
      read(i, j);
    }
  }
  return std::sqrt(std::bit_cast<float>(top));
}

float hull_diameter(std::span<const Point> hull) {
  const std::size_t h = hull.size();
  if (h < 2) fatal("convex hull is empty");
  // Beyond a few dozen points most pairs are too close to matter.
  if (h >= 32 && std::all_of(hull.begin(), hull.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
    return angular_diameter(hull);
  std::vector<float> xs(h), ys(h);
  for (std::size_t k = 0; k < h; ++k) xs[k] = hull[k].x, ys[k] = hull[k].y;
  // The largest square over every pair, four pairs at a time, by its bits:
  // a square is never negative (nor -0), so its bits as a signed number
  // order as its value; NaN is told apart, as its bits may read negative.
  using F4 = float __attribute__((vector_size(16)));
  using I4 = std::int32_t __attribute__((vector_size(16)));
  I4 top4{0, 0, 0, 0}, nan4{0, 0, 0, 0};
  std::int32_t top = 0;
  bool nan = false;
  for (std::size_t i = 0; i + 1 < h; ++i) {
    const float xi = xs[i], yi = ys[i];
    const F4 x4{xi, xi, xi, xi}, y4{yi, yi, yi, yi};
    std::size_t j = i + 1;
    for (; j + 4 <= h; j += 4) {
      F4 xj, yj;
      std::memcpy(&xj, &xs[j], sizeof xj);
      std::memcpy(&yj, &ys[j], sizeof yj);
      const F4 dx = x4 - xj, dy = y4 - yj;
      const F4 d = dx * dx + dy * dy;
      const I4 bits = std::bit_cast<I4>(d);
      top4 = bits > top4 ? bits : top4;
      nan4 |= d != d;
    }
    for (; j < h; ++j) {
      const float dx = xi - xs[j], dy = yi - ys[j];
      const float d = dx * dx + dy * dy;
      top = std::max(top, std::bit_cast<std::int32_t>(d));
      nan = nan || std::isnan(d);
    }
  }
  for (int k = 0; k < 4; ++k) {
    top = std::max(top, top4[k]);
    nan = nan || nan4[k] != 0;
  }
  if (nan) fatal("squared distance between hull points is NaN");
  return std::sqrt(std::bit_cast<float>(top));
}

// The hull indices mirrored: reversed in order and k -> n - 1 - k.
void mirror_hull_indices(SPSurrogate& s, std::size_t n) {
  std::reverse(s.hull_indices.begin(), s.hull_indices.end());
  for (auto& k : s.hull_indices) k = n - 1 - k;
  s.hull_reversed = !s.hull_reversed;
}

}  // namespace

namespace inner {

bool has_equal_points(std::span<const Point> points) {
  // The bits of each point (-0 read as 0) in an open-addressed table: no node
  // per point to allocate and no sort. A key with all bits set would hold a
  // NaN x, which is skipped, so it marks an empty slot.
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slots = 16;
  while (slots < points.size() + points.size() / 2) slots *= 2;
  std::vector<std::uint64_t> table(slots, kEmpty);
  const std::size_t mask = slots - 1;
  for (const Point& p : points) {
    if (std::isnan(p.x) || std::isnan(p.y)) continue;
    const std::uint32_t x = std::bit_cast<std::uint32_t>(p.x + 0.0f), y = std::bit_cast<std::uint32_t>(p.y + 0.0f);
    const std::uint64_t key = (std::uint64_t{x} << 32) | y;
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (table[at] != kEmpty) {
      if (table[at] == key) return true;
      at = (at + 1) & mask;
    }
    table[at] = key;
  }
  return false;
}

Rect points_bbox(std::span<const Point> points) {
  float x_min = std::numeric_limits<float>::infinity(), y_min = x_min;
  float x_max = -x_min, y_max = -x_min;
  for (const Point& p : points) {
    if (p.x < x_min) x_min = p.x;
    if (p.x > x_max) x_max = p.x;
    if (p.y < y_min) y_min = p.y;
    if (p.y > y_max) y_max = p.y;
  }
  return value_or_fatal(new_rect(x_min, y_min, x_max, y_max));
}

float points_diameter(std::span<const Point> points) { return hull_diameter(convex_hull(points)); }

float sorted_points_diameter(std::span<const Point> sorted) { return hull_diameter(convex_hull_of_sorted(sorted)); }

float hull_points_diameter(std::span<const Point> hull) { return hull_diameter(hull); }

EdgeIndex::EdgeIndex(std::span<const Point> points) {
  const std::size_t n = points.size();
  std::vector<kernel::BoxEntry> entries(n);
  for (std::size_t k = 0; k < n; ++k)
    entries[k] = {kernel_box(points[k], points[(k + 1) % n]), static_cast<std::uint32_t>(k)};
  if (n <= kFlatEdges) {
    const std::size_t padded = (n + 3) / 4 * 4;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    x0_.assign(padded, kNaN), y0_.assign(padded, kNaN), x1_.assign(padded, kNaN), y1_.assign(padded, kNaN);
    gaps_.resize(padded);
    for (std::size_t k = 0; k < n; ++k) {
      const kernel::Rect& r = entries[k].box;
      if (std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y))
        x0_[k] = r.min.x, y0_[k] = r.min.y, x1_[k] = r.max.x, y1_[k] = r.max.y;
    }
  }
  boxes_ = kernel::BoxIndex(entries);
}

bool EdgeIndex::contains(std::span<const Point> pts, const Rect& b, Point p, std::uint64_t* work) const {
  if (!(p.x >= b.x_min && p.x <= b.x_max && p.y >= b.y_min && p.y <= b.y_max)) return false;
  Edge ray{p, {b.x_max + (b.x_max - b.x_min), p.y}};
  auto less = [](float a, float c) { return f32_approx_cmp(a, c) == std::partial_ordering::less; };
  // Wider than the approximate equality of the vertex test reaches.
  const double reach = 2.4e-7 + std::fabs(double(p.y)) * 0x1p-19;
  const kernel::Rect band{{double(p.x), double(p.y) - reach}, {double(b.x_max), double(p.y) + reach}};
  hits_.clear();
  boxes_.query(band, hits_);
  const std::size_t n = pts.size();
  std::size_t count = 0;
  for (std::uint32_t k : hits_) {
    const Point& s = pts[k];
    const Point& e = pts[(k + 1) % n];
    bool through_vertex = (f32_approx_eq(p.y, s.y) && less(p.x, s.x)) || (f32_approx_eq(p.y, e.y) && less(p.x, e.x));
    if (through_vertex) {
      if (less(s.y, p.y) || less(e.y, p.y)) ++count;
    } else if (edges_intersect(ray, Edge{s, e})) {
      ++count;
    }
  }
  if (work) *work += hits_.size();
  return count % 2 == 1;
}

float EdgeIndex::min_edge_distance(std::span<const Point> pts, const Rect& b, Point p) const {
  const std::size_t n = pts.size();
  float best = kMaxF32;
  auto read = [&](std::uint32_t k) {
    float d = edge_distance_to_point(Edge{pts[k], pts[(k + 1) % n]}, p);
    if (d < best) best = d;  // NaN never compares less: skipped
    return true;
  };
  auto square = [&](double h) {
    return kernel::Rect{{double(p.x) - h, double(p.y) - h}, {double(p.x) + h, double(p.y) + h}};
  };
  // Every edge that can lie within the best distance found is read, with a
  // margin far wider than the rounding of edge_distance_to_point: the least
  // distance is the same whichever edges the others are.
  const double scale = std::max({std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(b.x_min)),
                                 std::fabs(double(b.x_max)), std::fabs(double(b.y_min)), std::fabs(double(b.y_max))});
  auto reach_of = [&](float d) { return double(d) + 1e-5 * (double(d) + scale) + 1e-30; };
  if (!x0_.empty() && x0_.size() == (n + 3) / 4 * 4) {
    // Few edges: the squared gap between p and every box, four at a time
    // (NaN for a box that is not finite, never read), then a pass that reads
    // the edges within reach, from the edge nearest to the last point asked
    // about (the pole search asks about neighbouring cells in turn).
    using D2 = double __attribute__((vector_size(16)));
    const double px = p.x, py = p.y;
    const D2 px2{px, px}, py2{py, py}, zero{0, 0};
    for (std::size_t k = 0; k < x0_.size(); k += 2) {
      D2 x0, y0, x1, y1;
      std::memcpy(&x0, &x0_[k], sizeof x0);
      std::memcpy(&y0, &y0_[k], sizeof y0);
      std::memcpy(&x1, &x1_[k], sizeof x1);
      std::memcpy(&y1, &y1_[k], sizeof y1);
      D2 dx = x0 - px2, dy = y0 - py2;
      const D2 ex = px2 - x1, ey = py2 - y1;
      dx = dx > ex ? dx : ex;
      dy = dy > ey ? dy : ey;
      dx = dx > zero ? dx : zero;
      dy = dy > zero ? dy : zero;
      // A NaN box keeps a NaN gap: the comparisons above leave the NaN side.
      const D2 nan = (x0 != x0) ? x0 : zero;
      const D2 gap = dx * dx + dy * dy + nan;
      std::memcpy(&gaps_[k], &gap, sizeof gap);
    }
    std::uint32_t nearest = nearest_ < n ? nearest_ : 0;
    if (gaps_[nearest] == gaps_[nearest]) read(nearest);
    double reach = reach_of(best);
    double reach_sq = reach * reach;
    for (std::uint32_t k = 0; k < n; ++k) {
      if (!(gaps_[k] <= reach_sq)) continue;
      const float before = best;
      read(k);
      if (best < before) {
        nearest = k;
        reach = reach_of(best);
        reach_sq = reach * reach;
      }
    }
    nearest_ = nearest;
    if (!std::isfinite(reach))
      for (std::uint32_t k = 0; k < n; ++k) read(k);
    return best;
  }
  // Grow a square about p until it meets an edge, then read every edge that
  // can lie within the best distance found.
  const double extent = std::max<double>(b.x_max - b.x_min, b.y_max - b.y_min);
  const double far = std::max({std::fabs(double(p.x) - b.x_min), std::fabs(double(p.x) - b.x_max),
                               std::fabs(double(p.y) - b.y_min), std::fabs(double(p.y) - b.y_max)});
  double h = extent / std::sqrt(static_cast<double>(std::max<std::size_t>(n, 1)));
  bool met = false;
  while (!met) {
    met = !boxes_.visit(square(h), [](std::uint32_t) { return false; });
    if (!met && !(h < far)) break;  // no finite box at all
    if (!met) h *= 4.0;
  }
  boxes_.visit(square(h), read);
  const double reach = reach_of(best);
  if (!(reach <= h)) {
    if (std::isfinite(reach)) {
      boxes_.visit(square(reach), read);
    } else {
      for (std::uint32_t k = 0; k < n; ++k) read(k);
    }
  }
  return best;
}

namespace {

Result<SimplePolygon> checked_polygon(std::vector<Point> points, bool measured, bool known_distinct) {
  if (points.size() < 3) return input_error("Simple polygon must have at least 3 points");
  if (!std::all_of(points.begin(), points.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
    return input_error("Simple polygon has a vertex that is not a finite number");
  if (!known_distinct && has_equal_points(points))
    return input_error("Simple polygon should not contain duplicate points");
  std::size_t i = 0, j = 0;
  if (first_crossing_pair(points, i, j))
    return input_error("Simple polygon contains intersecting edges " + std::to_string(i) + " and " +
                       std::to_string(j));
  float area = signed_area(points);
  if (area == 0.0f) return input_error("Simple polygon has no area");
  if (area < 0.0f) {
    std::reverse(points.begin(), points.end());
    area = -area;
  }
  SimplePolygon poly;
  poly.diameter = measured ? hull_diameter(convex_hull(points)) : 0.0f;
  poly.bbox = points_bbox(points);
  poly.points = std::move(points);
  poly.area = std::fabs(area);
  poly.poi = Circle{{kMaxF32, kMaxF32}, kMaxF32};
  if (!measured) return poly;
  const EdgeIndex edges(poly.points);
  auto poi = inner::find_pole(poly, {}, &edges);
  if (!poi) return torvane::unexpected<CollisionError>(std::move(poi).error());
  poly.poi = *poi;
  return poly;
}

}  // namespace

Result<SimplePolygon> new_simple_polygon(std::vector<Point> points, bool measured) {
  return checked_polygon(std::move(points), measured, false);
}

Result<SimplePolygon> new_simple_polygon_of_distinct(std::vector<Point> points, bool measured) {
  return checked_polygon(std::move(points), measured, true);
}

SimplePolygon polygon_from_rect(const Rect& r) {
  return value_or_fatal(inner::new_simple_polygon(
      {{r.x_min, r.y_min}, {r.x_max, r.y_min}, {r.x_max, r.y_max}, {r.x_min, r.y_max}}));
}

Edge polygon_edge(const SimplePolygon& poly, std::size_t k) {
  std::size_t n = poly.points.size();
  if (k >= n) fatal("index out of bounds");
  return Edge{poly.points[k], poly.points[(k + 1) % n]};
}

const SPSurrogate& polygon_surrogate(const SimplePolygon& poly) {
  if (!poly.surrogate) fatal("surrogate not generated");
  return *poly.surrogate;
}

std::vector<Point> edge_polygon_crossings(const SimplePolygon& poly, std::size_t first, std::size_t last,
                                          const Edge& edge) {
  std::vector<Point> out;
  for (std::size_t k = first; k < last; ++k)
    if (auto p = edge_collision_point(inner::polygon_edge(poly, k), edge)) out.push_back(*p);
  return out;
}

float min_border_distance(const SimplePolygon& poly, Point p, std::span<const Circle> circles) {
  float best = kMaxF32;
  std::size_t n = poly.points.size();
  for (std::size_t k = 0; k < n; ++k) {
    float d = edge_distance_to_point(Edge{poly.points[k], poly.points[(k + 1) % n]}, p);
    if (d < best) best = d;  // NaN never compares less: skipped
  }
  for (const Circle& c : circles) {
    float d = inner::circle_distance_to_border(c, p).distance;
    if (d < best) best = d;
  }
  return best;
}

void transform_polygon(SimplePolygon& poly, const Transformation& t) {
  bool mirror = inner::reverses_orientation(t);
  for (Point& p : poly.points) p = inner::transform_point(t, p);
  std::size_t n = poly.points.size();
  if (mirror && n > 1) std::reverse(poly.points.begin(), poly.points.end());
  poly.poi.center = inner::transform_point(t, poly.poi.center);
  if (poly.surrogate) {
    SPSurrogate& s = *poly.surrogate;
    for (Circle& c : s.poles) c.center = inner::transform_point(t, c.center);
    for (Edge& e : s.piers) inner::transform_edge(e, t);
    if (mirror) mirror_hull_indices(s, n);
  }
  poly.bbox = inner::points_bbox(poly.points);
}

void transform_polygon_into(SimplePolygon& dest, const SimplePolygon& reference, const Transformation& t) {
  std::size_t n = reference.points.size();
  if (dest.points.size() != n) fatal("transform_polygon_into: the polygons differ in point count");
  bool mirror = inner::reverses_orientation(t);
  for (std::size_t k = 0; k < n; ++k)
    dest.points[k] = inner::transform_point(t, reference.points[mirror ? n - 1 - k : k]);
  dest.poi.center = inner::transform_point(t, reference.poi.center);
  if (dest.surrogate) {
    const SPSurrogate& src = inner::polygon_surrogate(reference);
    SPSurrogate& s = *dest.surrogate;
    std::size_t poles = std::min(s.poles.size(), src.poles.size());
    for (std::size_t k = 0; k < poles; ++k) s.poles[k].center = inner::transform_point(t, src.poles[k].center);
    std::size_t piers = std::min(s.piers.size(), src.piers.size());
    for (std::size_t k = 0; k < piers; ++k) {
      s.piers[k] = src.piers[k];
      inner::transform_edge(s.piers[k], t);
    }
    bool same_flag = s.hull_reversed == src.hull_reversed;
    if (mirror == same_flag) mirror_hull_indices(s, n);
  }
  dest.bbox = inner::points_bbox(dest.points);
}

SimplePolygon transform_polygon_clone(const SimplePolygon& poly, const Transformation& t) {
  SimplePolygon copy = poly;
  inner::transform_polygon(copy, t);
  return copy;
}

}  // namespace inner

bool polygon_contains_point(const SimplePolygon& poly, Point p) {
  const Rect& b = poly.bbox;
  if (!(p.x >= b.x_min && p.x <= b.x_max && p.y >= b.y_min && p.y <= b.y_max)) return false;
  Edge ray{p, {b.x_max + (b.x_max - b.x_min), p.y}};
  auto less = [](float a, float c) { return f32_approx_cmp(a, c) == std::partial_ordering::less; };
  std::size_t n = poly.points.size();
  std::size_t count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Point& s = poly.points[k];
    const Point& e = poly.points[(k + 1) % n];
    bool through_vertex = (f32_approx_eq(p.y, s.y) && less(p.x, s.x)) || (f32_approx_eq(p.y, e.y) && less(p.x, e.x));
    if (through_vertex) {
      if (less(s.y, p.y) || less(e.y, p.y)) ++count;
    } else if (edges_intersect(ray, Edge{s, e})) {
      ++count;
    }
  }
  return count % 2 == 1;
}

Result<SimplePolygon> new_simple_polygon(std::vector<Point> points) {
  return guard_invariants([&] { return inner::new_simple_polygon(std::move(points)); });
}
Result<SimplePolygon> polygon_from_rect(const Rect& r) {
  return guard_invariants([&] { return inner::polygon_from_rect(r); });
}
Result<Edge> polygon_edge(const SimplePolygon& poly, std::size_t k) {
  return guard_invariants([&] { return inner::polygon_edge(poly, k); });
}
Result<const SPSurrogate*> polygon_surrogate(const SimplePolygon& poly) {
  return guard_invariants([&] { return &inner::polygon_surrogate(poly); });
}
Result<std::vector<Point>> edge_polygon_crossings(const SimplePolygon& poly, std::size_t first,
                                                  std::size_t last, const Edge& edge) {
  return guard_invariants([&] { return inner::edge_polygon_crossings(poly, first, last, edge); });
}
Result<float> min_border_distance(const SimplePolygon& poly, Point p, std::span<const Circle> circles) {
  return guard_invariants([&] { return inner::min_border_distance(poly, p, circles); });
}
Result<void> transform_polygon(SimplePolygon& poly, const Transformation& t) {
  return guard_invariants([&] { inner::transform_polygon(poly, t); });
}
Result<void> transform_polygon_into(SimplePolygon& dest, const SimplePolygon& reference,
                                    const Transformation& t) {
  return guard_invariants([&] { inner::transform_polygon_into(dest, reference, t); });
}
Result<SimplePolygon> transform_polygon_clone(const SimplePolygon& poly, const Transformation& t) {
  return guard_invariants([&] { return inner::transform_polygon_clone(poly, t); });
}

}  // namespace torvane::collision
