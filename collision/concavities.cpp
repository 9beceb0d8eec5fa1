#include "collision/concavities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "collision/convex_hull.hpp"
#include "collision/f32_text.hpp"
#include "collision/log.hpp"
#include "kernel/box_index.hpp"

namespace torvane::collision {
namespace {

// The chord is tested scaled by 1 - q about its midpoint, clear of its ends.
const float kShortening = 1.0f - 0.9999f;
constexpr double kUnitRoundoff = 0x1p-24;

// The working polygon: what the search reads of it.
struct Working {
  std::vector<Point> points;
  Rect bbox;
  float area = 0.0f;
  float diameter = 0.0f;
};

// Largest distance between hull points, as the polygon's construction computes it.
float hull_diameter(std::span<const Point> points) {
  std::vector<Point> hull = convex_hull(points);
  if (hull.size() < 2) fatal("convex hull is empty");
  auto sq = [](Point a, Point b) {
    Point v = a - b;
    return dot(v, v);
  };
  float best = sq(hull[0], hull[1]);
  for (std::size_t i = 0; i < hull.size(); ++i)
    for (std::size_t j = i + 1; j < hull.size(); ++j) {
      float d = sq(hull[i], hull[j]);
      if (std::isnan(d)) fatal("squared distance between hull points is NaN");
      if (d > best) best = d;
    }
  return std::sqrt(best);
}

// The polygon left by a closing. Its box, area and diameter are those its full
// construction would compute (the reference test compares them bit for bit);
// the edge and pole checks of the full construction run once, on the result.
Working rebuilt(std::vector<Point> points) {
  float area = inner::points_signed_area(points);
  if (!(area > 0.0f)) {
    // Not the counter-clockwise polygon a closing leaves: the full construction decides.
    auto full = inner::new_simple_polygon(std::move(points));
    if (!full) fatal("invalid shape after closing concavity");
    return {std::move(full->points), full->bbox, full->area, full->diameter};
  }
  Working w;
  w.bbox = inner::points_bbox(points);
  w.area = area;
  w.diameter = hull_diameter(points);
  w.points = std::move(points);
  return w;
}

kernel::Rect segment_box(Point a, Point b) {
  return {{std::min<double>(a.x, b.x), std::min<double>(a.y, b.y)},
          {std::max<double>(a.x, b.x), std::max<double>(a.y, b.y)}};
}

std::size_t eliminated(std::size_t i, std::size_t j, std::size_t n) { return j > i ? j - i - 1 : n - 1 - i + j; }

enum class Outcome { Found, None, BudgetSpent };

// One search for the best chord of the working polygon. Every chord of the
// plain search (all pairs, every test) that could replace the best so far is
// examined with the same tests in single precision; the others are passed
// over unseen:
// - pairs farther apart than `limit` cannot pass the length test: the
//   computed length of the shortened chord is at least
//   (1 - 4u)((1 - q)|pj - pi| - 2.84 u c) for unit roundoff u and largest
//   coordinate c, and limit bounds what that allows with room to spare;
// - chords eliminating no more vertices than the best cannot replace it;
// - edges whose box misses a tested segment (or a containment ray) cannot
//   cross it;
// - a cut-off area whose double sum lies beyond the rounding bound of the
//   float sum cannot pass the area test.
class ChordSearch {
 public:
  ChordSearch(const Working& w, ModificationMode mode, float distance_ratio, float area_ratio, std::uint64_t budget,
              std::uint64_t& work)
      : w_(w), mode_(mode), budget_(budget), work_(work), n_(w.points.size()) {
    length_limit_ = w.diameter * distance_ratio;
    area_limit_ = w.area * area_ratio;
  }

  Outcome run(std::size_t& best_i, std::size_t& best_j) {
    // A length is never negative or below a NaN: no chord can qualify.
    if (!(length_limit_ >= 0.0f) || n_ < 4) return Outcome::None;
    build_edge_index();
    build_area_prefix();
    double coord = 0.0;
    for (const Point& p : w_.points) coord = std::max({coord, std::fabs(double(p.x)), std::fabs(double(p.y))});
    const double limit =
        static_cast<double>(length_limit_) / 0.9999 * (1.0 + 5e-7) + 8.0 * kUnitRoundoff * coord + 1e-30;
    const bool grid = std::isfinite(limit) && limit > 0.0 && coord / limit < 1e12;
    if (grid) build_grid(limit);
    const double limit_sq = limit * limit;

    std::size_t best_elim = 0;
    std::vector<std::uint32_t> near;
    for (std::size_t i = 0; i < n_; ++i) {
      near.clear();
      if (grid) {
        near_vertices(i, limit_sq, near);
      } else {
        for (std::size_t j = 0; j < n_; ++j)
          if (within(i, j, limit_sq)) near.push_back(static_cast<std::uint32_t>(j));
        work_ += n_;
      }
      for (std::uint32_t j : near) {
        if (j == i || j == (i + 1) % n_ || i == (j + 1) % n_) continue;
        std::size_t elim = eliminated(i, j, n_);
        if (elim > best_elim && qualifies(i, j, elim)) {
          best_elim = elim;
          best_i = i;
          best_j = j;
        }
        if (work_ >= budget_) return Outcome::BudgetSpent;
      }
    }
    return best_elim > 0 ? Outcome::Found : Outcome::None;
  }

 private:
  bool within(std::size_t i, std::size_t j, double limit_sq) const {
    double dx = double(w_.points[j].x) - double(w_.points[i].x);
    double dy = double(w_.points[j].y) - double(w_.points[i].y);
    return dx * dx + dy * dy <= limit_sq;
  }

  void build_edge_index() {
    edges_.emplace(w_.points);
    work_ += n_;
  }

  void build_grid(double cell) {
    cell_ = cell;
    cells_.clear();
    cells_.reserve(n_);
    for (std::size_t k = 0; k < n_; ++k) {
      auto [cx, cy] = cell_of(w_.points[k]);
      cells_.push_back({cx, cy, static_cast<std::uint32_t>(k)});
    }
    std::sort(cells_.begin(), cells_.end());
    work_ += n_;
  }

  std::pair<std::int64_t, std::int64_t> cell_of(Point p) const {
    return {static_cast<std::int64_t>(std::floor(double(p.x) / cell_)),
            static_cast<std::int64_t>(std::floor(double(p.y) / cell_))};
  }

  // The vertices within the limit of vertex i, in increasing position.
  void near_vertices(std::size_t i, double limit_sq, std::vector<std::uint32_t>& out) {
    auto [cx, cy] = cell_of(w_.points[i]);
    for (std::int64_t x = cx - 1; x <= cx + 1; ++x)
      for (std::int64_t y = cy - 1; y <= cy + 1; ++y) {
        auto lo = std::lower_bound(cells_.begin(), cells_.end(), std::tuple{x, y, std::uint32_t{0}});
        for (auto it = lo; it != cells_.end() && std::get<0>(*it) == x && std::get<1>(*it) == y; ++it) {
          ++work_;
          if (within(i, std::get<2>(*it), limit_sq)) out.push_back(std::get<2>(*it));
        }
      }
    std::sort(out.begin(), out.end());
  }

  bool contains(Point p) { return edges_->contains(w_.points, w_.bbox, p, &work_); }

  bool crosses_edge(const Edge& seg) {
    hits_.clear();
    edges_->boxes().query(segment_box(seg.start, seg.end), hits_);
    for (std::uint32_t k : hits_) {
      ++work_;
      if (edges_intersect(Edge{w_.points[k], w_.points[(k + 1) % n_]}, seg)) return true;
    }
    return false;
  }

  // Shoelace terms of the working polygon's edges and their prefix sums in
  // double precision, for a cheap and safe rejection of cut-off areas.
  void build_area_prefix() {
    prefix_.assign(n_ + 1, 0.0);
    prefix_abs_.assign(n_ + 1, 0.0);
    for (std::size_t k = 0; k < n_; ++k) {
      double t = term(w_.points[k], w_.points[(k + 1) % n_]);
      prefix_[k + 1] = prefix_[k] + t;
      prefix_abs_[k + 1] = prefix_abs_[k] + std::fabs(t);
    }
    work_ += n_;
  }

  static double term(Point a, Point b) {
    return (double(a.x) - double(b.x)) * (double(a.y) + double(b.y));
  }

  // True when the single-precision cut-off area of chord (i, j) surely fails
  // the area test: the double sum of its terms with a bound of the rounding
  // of the float sum of m terms ((m + 2) u of the absolute terms, taken
  // generously) and of the prefix sums.
  bool area_surely_fails(std::size_t i, std::size_t j, std::size_t elim) const {
    const double c = term(w_.points[j], w_.points[i]);
    double sum = c, abs_sum = std::fabs(c);
    if (j > i) {
      sum += prefix_[j] - prefix_[i];
      abs_sum += prefix_abs_[j] - prefix_abs_[i];
    } else {
      sum += (prefix_[n_] - prefix_[i]) + prefix_[j];
      abs_sum += (prefix_abs_[n_] - prefix_abs_[i]) + prefix_abs_[j];
    }
    const double m = static_cast<double>(elim + 2);
    const double bound = ((m + 4.0) * kUnitRoundoff * 1.01 + 1e-9) * abs_sum +
                         4.0 * static_cast<double>(n_ + 1) * 0x1p-53 * prefix_abs_[n_];
    if (sum - bound > 0.0) return true;  // the float area is positive: not a concavity
    return 0.5 * (std::fabs(sum) - bound) > static_cast<double>(area_limit_);
  }

  // The tests of one chord, in an order that runs the cheap ones first; a
  // chord qualifies when it passes all of them, in any order.
  bool qualifies(std::size_t i, std::size_t j, std::size_t elim) {
    const Point pi = w_.points[i];
    const Point pj = w_.points[j];
    if (pi == pj) fatal("invalid edge in string candidate");
    Point g = 0.5f * ((-kShortening) * (pj - pi));
    Point s = pi - g;
    Point e = pj + g;
    Point v = s - e;
    if (!(std::sqrt(dot(v, v)) <= length_limit_)) return false;
    if (crosses_edge(Edge{s, e})) return false;
    ++work_;
    if (area_surely_fails(i, j, elim)) return false;
    // A short stretch costs less to sum than a containment ray that may run
    // along many edges; a long one is summed last.
    const bool area_first = elim + 2 <= kShortStretch;
    if (area_first && !area_passes(i, j, elim)) return false;
    if (mode_ == ModificationMode::Grow) {
      if (contains(s) || contains(e)) return false;
    } else {
      if (!contains(s) || !contains(e)) return false;
    }
    return area_first || area_passes(i, j, elim);
  }

  // The area test in single precision, summed over the cut-off polygon
  // W[i], W[i + 1], ..., W[j] in that order.
  bool area_passes(std::size_t i, std::size_t j, std::size_t elim) {
    float sum = 0.0f;
    for (std::size_t k = i, steps = 0; steps <= elim + 1; ++steps) {
      std::size_t next = k == j ? i : (k + 1) % n_;
      const Point& a = w_.points[k];
      const Point& b = w_.points[next];
      sum += (a.x - b.x) * (a.y + b.y);
      k = next;
    }
    work_ += elim + 2;
    float q = 0.5f * sum;
    return q < 0.0f && std::fabs(q) <= area_limit_;
  }

  static constexpr std::size_t kShortStretch = 64;

  const Working& w_;
  ModificationMode mode_;
  std::uint64_t budget_;
  std::uint64_t& work_;
  std::size_t n_;
  float length_limit_ = 0.0f;
  float area_limit_ = 0.0f;
  std::vector<double> prefix_;
  std::vector<double> prefix_abs_;
  std::optional<inner::EdgeIndex> edges_;
  double cell_ = 1.0;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> cells_;
  std::vector<std::uint32_t> hits_;
};

// The points left when the chord (i, j) is closed.
std::vector<Point> close_chord(const std::vector<Point>& pts, std::size_t i, std::size_t j) {
  std::vector<Point> out;
  if (j > i) {
    out.assign(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    out.insert(out.end(), pts.begin() + static_cast<std::ptrdiff_t>(j), pts.end());
  } else {
    out.assign(pts.begin() + static_cast<std::ptrdiff_t>(j), pts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return out;
}

}  // namespace

namespace inner {

ConcavityClosing close_concavities_counted(const SimplePolygon& poly, ModificationMode mode,
                                           float concavity_distance_ratio, float concavity_area_ratio,
                                           std::uint64_t work_budget) {
  ConcavityClosing result;
  const std::size_t n0 = poly.points.size();
  Working w{poly.points, poly.bbox, poly.area, poly.diameter};
  for (std::size_t pass = 0; pass < n0;) {
    ++pass;
    std::size_t i = 0, j = 0;
    ChordSearch search(w, mode, concavity_distance_ratio, concavity_area_ratio, work_budget, result.work);
    Outcome outcome = search.run(i, j);
    if (outcome == Outcome::BudgetSpent) {
      result.budget_spent = true;
      COLLISION_LOG(LogLevel::Warn, kShapeModificationLogTarget,
                    "[PS] concavity closing stopped after {} closings: work budget spent", result.closings);
      break;
    }
    if (outcome == Outcome::None) break;
    const std::size_t n = w.points.size();
    const Point pi = w.points[i];
    const Point pj = w.points[j];
    COLLISION_LOG(LogLevel::Debug, kShapeModificationLogTarget,
                  "[PS] closing concavity between points (idx: {}, {}) and (idx: {}, {}) with edge length {:.3f} "
                  "({} vertices eliminated)",
                  i, point_debug(pi), j, point_debug(pj), std::sqrt(dot(pi - pj, pi - pj)), eliminated(i, j, n));
    w = rebuilt(close_chord(w.points, i, j));
    result.work += n;
    ++result.closings;
  }
  if (result.closings > 0) {
    COLLISION_LOG(LogLevel::Info, kShapeModificationLogTarget,
                  "[PS] [EXPERIMENTAL] closed {} concavities closer than {:.3f}% of diameter and less than {:.3f}% "
                  "of area, reducing vertices from {} to {}",
                  result.closings, concavity_distance_ratio * 100.0f, concavity_area_ratio * 100.0f, n0,
                  w.points.size());
    auto full = inner::new_simple_polygon(std::move(w.points));
    if (!full) fatal("invalid shape after closing concavity");
    result.shape = std::move(*full);
  } else {
    result.shape = poly;
    result.shape.surrogate.reset();  // a derived shape gets its own surrogate later
  }
  return result;
}

SimplePolygon close_concavities(const SimplePolygon& poly, ModificationMode mode, float concavity_distance_ratio,
                                float concavity_area_ratio, std::uint64_t work_budget) {
  return close_concavities_counted(poly, mode, concavity_distance_ratio, concavity_area_ratio, work_budget).shape;
}

}  // namespace inner

Result<SimplePolygon> close_concavities(const SimplePolygon& poly, ModificationMode mode,
                                        float concavity_distance_ratio, float concavity_area_ratio,
                                        std::uint64_t work_budget) {
  return guard_invariants([&] {
    return inner::close_concavities(poly, mode, concavity_distance_ratio, concavity_area_ratio, work_budget);
  });
}

}  // namespace torvane::collision
