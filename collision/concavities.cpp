#include "collision/concavities.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <cmath>
#include <cstring>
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
float hull_diameter(std::span<const Point> points) { return inner::points_diameter(points); }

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

void log_budget_spent(std::size_t closings) {
  COLLISION_LOG(LogLevel::Warn, kShapeModificationLogTarget,
                "[PS] concavity closing stopped after {} closings: work budget spent", closings);
}

void log_closing(std::size_t i, Point pi, std::size_t j, Point pj, std::size_t elim) {
  COLLISION_LOG(LogLevel::Debug, kShapeModificationLogTarget,
                "[PS] closing concavity between points (idx: {}, {}) and (idx: {}, {}) with edge length {:.3f} "
                "({} vertices eliminated)",
                i, point_debug(pi), j, point_debug(pj), std::sqrt(dot(pi - pj, pi - pj)), elim);
}

// The result of a call: the polygon built from the points left (`measured`
// as new_simple_polygon takes it), or the input itself when nothing was closed.
void finish(const SimplePolygon& poly, std::vector<Point> points, float concavity_distance_ratio,
            float concavity_area_ratio, ConcavityClosing& result, bool measured) {
  if (result.closings > 0) {
    COLLISION_LOG(LogLevel::Info, kShapeModificationLogTarget,
                  "[PS] [EXPERIMENTAL] closed {} concavities closer than {:.3f}% of diameter and less than {:.3f}% "
                  "of area, reducing vertices from {} to {}",
                  result.closings, concavity_distance_ratio * 100.0f, concavity_area_ratio * 100.0f,
                  poly.points.size(), points.size());
    auto full = inner::new_simple_polygon(std::move(points), measured);
    if (!full) fatal("invalid shape after closing concavity");
    result.shape = std::move(*full);
  } else {
    result.shape = poly;
    result.shape.surrogate.reset();  // a derived shape gets its own surrogate later
  }
}

// The search of every pass from scratch, from the working polygon `w` at
// pass `pass` on: the reference the incremental closing is held to, and
// where it hands over in the cases it leaves to it.
void per_pass_closing(const SimplePolygon& poly, Working w, std::size_t pass, ModificationMode mode,
                      float concavity_distance_ratio, float concavity_area_ratio, std::uint64_t work_budget,
                      ConcavityClosing& result, bool measured = true) {
  const std::size_t n0 = poly.points.size();
  while (pass < n0) {
    ++pass;
    std::size_t i = 0, j = 0;
    ChordSearch search(w, mode, concavity_distance_ratio, concavity_area_ratio, work_budget, result.work);
    Outcome outcome = search.run(i, j);
    if (outcome == Outcome::BudgetSpent) {
      result.budget_spent = true;
      log_budget_spent(result.closings);
      break;
    }
    if (outcome == Outcome::None) break;
    const std::size_t n = w.points.size();
    log_closing(i, w.points[i], j, w.points[j], eliminated(i, j, n));
    w = rebuilt(close_chord(w.points, i, j));
    result.work += n;
    ++result.closings;
  }
  finish(poly, std::move(w.points), concavity_distance_ratio, concavity_area_ratio, result, measured);
}

// Sums of shoelace terms and of their absolute values, side by side: one
// walk of the tree reads both, each summed as a tree of its own would.
struct Terms {
  double sum = 0.0, abs = 0.0;
  Terms& operator+=(const Terms& o) {
    sum += o.sum;
    abs += o.abs;
    return *this;
  }
  friend Terms operator+(Terms a, const Terms& b) { return a += b; }
  friend Terms operator-(const Terms& a, const Terms& b) { return {a.sum - b.sum, a.abs - b.abs}; }
};

// Sums over the original vertex positions, for stretches of the working
// polygon (whose vertices keep their original cyclic order).
template <class T>
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : t_(n + 1, T{}) {}
  void add(std::size_t k, T v) {
    changed_ = true;
    for (++k; k < t_.size(); k += k & (~k + 1)) t_[k] += v;
  }
  // Sum over [0, k).
  T prefix(std::size_t k) const {
    T s{};
    for (; k > 0; k -= k & (~k + 1)) s += t_[k];
    return s;
  }
  // Sum over all positions: prefix(n), kept until the next add.
  T total() const {
    if (changed_) {
      total_ = prefix(t_.size() - 1);
      changed_ = false;
    }
    return total_;
  }
  // Sum over the cyclic range [lo, hi) of n positions; empty when lo == hi.
  T cyclic(std::size_t lo, std::size_t hi) const {
    if (lo <= hi) return prefix(hi) - prefix(lo);
    return (total() - prefix(lo)) + prefix(hi);
  }

 private:
  std::vector<T> t_;
  mutable T total_{};
  mutable bool changed_ = true;
};

// Ranges of positions 0 .. n - 1 with an id each, and the ids of the ranges
// that hold one position: a segment tree of the ranges' canonical pieces,
// so that a position is found in O(log n) lists holding each range once.
class StretchIndex {
 public:
  void reset(std::size_t n) {
    n_ = n;
    lists_.assign(2 * n, {});
  }
  // The range [lo, hi).
  void add(std::size_t lo, std::size_t hi, std::uint32_t id) {
    for (lo += n_, hi += n_; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) lists_[lo++].push_back(id);
      if (hi & 1) lists_[--hi].push_back(id);
    }
  }
  template <class F>
  void visit(std::size_t position, F&& f) const {
    for (std::size_t k = position + n_; k >= 1; k >>= 1)
      for (std::uint32_t id : lists_[k]) f(id);
  }

 private:
  std::size_t n_ = 0;
  std::vector<std::vector<std::uint32_t>> lists_;
};

// The closing with the search carried from pass to pass. A closing changes
// the outline only inside the box of the stretch it removes and its chord,
// so a chord's tests are kept between passes and repeated only where they
// can have changed:
// - length: the limit follows the diameter; a changed diameter (or box,
//   which the containment rays run to) starts the search afresh;
// - crossing: only a chord whose segment's box meets the changed box can
//   meet a removed or added edge;
// - containment: a ray's parity changes by the parity of the changed edges
//   it counts, which is zero unless the point lies in the changed box (with
//   a margin) or, to its left, within rounding reach of one of the changed
//   vertices' heights; those points are tested again;
// - area: a cut-off area changes only when the chord's stretch holds the
//   closed one; its sum is then taken again. A chord whose stretch
//   encloses a clearly positive area (the outside of every concave chord)
//   can never turn concave, as closings only add to that area: it is
//   dropped for good.
// The best chord of a pass is chosen from the chords that pass the local
// tests, with the same order as the plain search: most vertices
// eliminated, then the smallest positions.
class Closer {
 public:
  Closer(const SimplePolygon& poly, ModificationMode mode, float distance_ratio, float area_ratio,
         std::uint64_t budget, ConcavityClosing& result)
      : p_(poly.points),
        n0_(poly.points.size()),
        mode_(mode),
        distance_ratio_(distance_ratio),
        area_ratio_(area_ratio),
        budget_(budget),
        result_(result),
        alive_(n0_, 1),
        next_(n0_),
        count_(n0_),
        terms_(n0_),
        edge_boxes_(n0_),
        from_(n0_),
        to_(n0_),
        open_from_(n0_),
        blocked_by_(n0_) {
    n_ = n0_;
    term_of_.assign(n0_, 0.0);
    std::vector<kernel::BoxEntry> entries(n0_);
    for (std::size_t v = 0; v < n0_; ++v) {
      next_[v] = static_cast<std::uint32_t>((v + 1) % n0_);
      count_.add(v, 1);
      set_term(v, term(p_[v], p_[next_[v]]));
      edge_boxes_[v] = segment_box(p_[v], p_[next_[v]]);
      entries[v] = {edge_boxes_[v], static_cast<std::uint32_t>(v)};
    }
    edges_ = kernel::MutableBoxIndex(entries);
    by_x_.resize(n0_);
    for (std::size_t v = 0; v < n0_; ++v) by_x_[v] = static_cast<std::uint32_t>(v);
    std::sort(by_x_.begin(), by_x_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const float xa = p_[a].x, xb = p_[b].x;
      if (std::isnan(xa) != std::isnan(xb)) return std::isnan(xb);
      if (!std::isnan(xa) && xa != xb) return xa < xb;
      return a < b;
    });
    bbox_ = poly.bbox;
    area_ = poly.area;
    diameter_ = poly.diameter;
  }

  // False when the plain search has to take over from `w` (the polygon
  // reached so far, `pass` passes run).
  bool run(Working& w, std::size_t& pass) {
    if (!rebuild()) return hand_over(w, pass);
    while (pass < n0_) {
      ++pass;
      std::uint32_t a = 0, b = 0;
      Outcome outcome = best_chord(a, b);
      if (outcome == Outcome::BudgetSpent) {
        result_.budget_spent = true;
        log_budget_spent(result_.closings);
        break;
      }
      if (outcome == Outcome::None) break;
      const std::size_t n = n_;
      log_closing(position(a), p_[a], position(b), p_[b], static_cast<std::size_t>(chord_elim(a, b)));
      if (!close(a, b)) {
        result_.work += n;
        ++result_.closings;
        return hand_over(w, pass);
      }
      result_.work += n;
      ++result_.closings;
      if (changed_frame_) {
        if (!rebuild()) return hand_over(w, pass);
      }
    }
    w = Working{current_points(), bbox_, area_, diameter_};
    return true;
  }

 private:
  enum class State : std::uint8_t { Gone, Far, Dead, Blocked, Open };

  struct Chord {
    std::uint32_t a = 0, b = 0;
    Point s, e;
    State state = State::Gone;
    bool listed = false;      // in open_
    bool indexed = false;     // in stretches_
    bool near_listed = false;  // in open_from_[a]
    std::uint32_t blocker = 0;  // while Blocked: the first vertex of an edge it crosses
    bool q_valid = false;     // q is the cut-off area of the current stretch
    bool side_valid = false;  // side holds the containment test's outcome
    bool side = false;
    std::uint32_t elim = 0;   // valid while Open
    float q = 0.0f;
    std::multimap<float, std::uint32_t>::iterator ys[2];
  };

  static double term(Point a, Point b) { return (double(a.x) - double(b.x)) * (double(a.y) + double(b.y)); }

  void set_term(std::size_t v, double t) {
    terms_.add(v, {t, std::fabs(t)});
    term_of_[v] = t;
  }
  void clear_term(std::size_t v) {
    terms_.add(v, {-term_of_[v], -std::fabs(term_of_[v])});
    term_of_[v] = 0.0;
  }

  std::size_t pos(std::uint32_t v) const { return (v + n0_ - start_) % n0_; }
  std::size_t position(std::uint32_t v) const {
    return static_cast<std::size_t>(count_.cyclic(start_, v));
  }
  std::int64_t chord_elim(std::uint32_t a, std::uint32_t b) const {
    return count_.cyclic((a + 1) % n0_, b);
  }
  bool neighbours(std::uint32_t a, std::uint32_t b) const { return next_[a] == b || next_[b] == a; }

  std::vector<Point> current_points() const {
    std::vector<Point> out;
    out.reserve(n_);
    std::uint32_t v = start_;
    do {
      out.push_back(p_[v]);
      v = next_[v];
    } while (v != start_);
    return out;
  }

  // The current points in the order the hull sorts the list from start_
  // in: by x, equal x (-0 as 0) in the list's order, NaN x last. The ids
  // come sorted by x and id, so within a run of equal x the list's order is
  // the ids from start_ on, then those before it.
  void sorted_points(std::vector<Point>& out) const {
    out.clear();
    const std::size_t m = by_x_.size();
    for (std::size_t k = 0; k < m;) {
      const float x = p_[by_x_[k]].x;
      std::size_t e = k + 1;
      if (std::isnan(x)) {
        e = m;
      } else {
        while (e < m && p_[by_x_[e]].x == x) ++e;
      }
      if (e == k + 1) {
        if (alive_[by_x_[k]]) out.push_back(p_[by_x_[k]]);
      } else {
        for (std::size_t i = k; i < e; ++i)
          if (by_x_[i] >= start_ && alive_[by_x_[i]]) out.push_back(p_[by_x_[i]]);
        for (std::size_t i = k; i < e; ++i)
          if (by_x_[i] < start_ && alive_[by_x_[i]]) out.push_back(p_[by_x_[i]]);
      }
      k = e;
    }
  }

  bool hand_over(Working& w, std::size_t pass) {
    handed_pass_ = pass;
    w = Working{current_points(), bbox_, area_, diameter_};
    return false;
  }

 public:
  std::size_t handed_pass() const { return handed_pass_; }

 private:
  // ---- the frame: limits, grid, certificates ----

  // Every chord anew; false when the grid cannot serve (no finite limit).
  bool rebuild() {
    changed_frame_ = false;
    length_limit_ = diameter_ * distance_ratio_;
    area_limit_ = area_ * area_ratio_;
    if (!(length_limit_ >= 0.0f) || n_ < 4) {
      frame_empty_ = true;
      return true;
    }
    frame_empty_ = false;
    coord_ = 0.0;
    for (std::size_t v = 0; v < n0_; ++v)
      if (alive_[v]) coord_ = std::max({coord_, std::fabs(double(p_[v].x)), std::fabs(double(p_[v].y))});
    limit_ = static_cast<double>(length_limit_) / 0.9999 * (1.0 + 5e-7) + 8.0 * kUnitRoundoff * coord_ + 1e-30;
    if (!(std::isfinite(limit_) && limit_ > 0.0 && coord_ / limit_ < 1e12)) return false;
    limit_sq_ = limit_ * limit_;
    const double extent = std::max<double>(bbox_.x_max - bbox_.x_min, bbox_.y_max - bbox_.y_min);
    margin_ = 1e-5 * (coord_ + extent) + 1e-30;
    reach_ = 2.4e-7 + coord_ * 0x1p-19;
    // The largest rounding any future cut-off sum can carry: at most n0
    // terms, their absolute sum at most today's plus a chord term (length
    // within the limit) for every closing still to come.
    const double abs_future = (total_abs_now() + double(n0_) * 2.0 * limit_ * coord_) * 1.01;
    dead_bound_ = 2.0 * ((double(n0_) + 8.0) * kUnitRoundoff * 1.01 + 1e-9) * abs_future;
    slack_ = 0.0;

    cell_ = limit_;
    cells_.clear();
    for (std::size_t v = 0; v < n0_; ++v)
      if (alive_[v]) {
        auto [cx, cy] = cell_of(p_[v]);
        cells_.push_back({cx, cy, static_cast<std::uint32_t>(v)});
      }
    std::sort(cells_.begin(), cells_.end());
    result_.work += n_;

    chords_.clear();
    open_.clear();
    ys_.clear();
    stretches_.reset(n0_);
    for (auto& f : from_) f.clear();
    for (auto& t : to_) t.clear();
    for (auto& o : open_from_) o.clear();
    for (auto& k : blocked_by_) k.clear();
    std::vector<std::uint32_t> near;
    for (std::size_t v = 0; v < n0_ && result_.work < budget_; ++v) {
      if (!alive_[v]) continue;
      near.clear();
      near_vertices(static_cast<std::uint32_t>(v), near);
      for (std::uint32_t b : near) {
        if (b == v || neighbours(static_cast<std::uint32_t>(v), b)) continue;
        std::uint32_t id = new_chord(static_cast<std::uint32_t>(v), b);
        evaluate(id);
      }
    }
    return true;
  }

  double total_abs_now() const { return terms_.total().abs; }

  std::pair<std::int64_t, std::int64_t> cell_of(Point p) const {
    return {static_cast<std::int64_t>(std::floor(double(p.x) / cell_)),
            static_cast<std::int64_t>(std::floor(double(p.y) / cell_))};
  }

  bool within(std::uint32_t i, std::uint32_t j) const {
    double dx = double(p_[j].x) - double(p_[i].x);
    double dy = double(p_[j].y) - double(p_[i].y);
    return dx * dx + dy * dy <= limit_sq_;
  }

  template <class F>
  void cells_in(double x0, double y0, double x1, double y1, F&& f) {
    const auto lo = cell_of(Point{float(x0), float(y0)});
    const auto hi = cell_of(Point{float(x1), float(y1)});
    for (std::int64_t x = std::get<0>(lo) - 1; x <= std::get<0>(hi) + 1; ++x) {
      auto it = std::lower_bound(cells_.begin(), cells_.end(), std::tuple{x, std::get<1>(lo) - 1, std::uint32_t{0}});
      for (; it != cells_.end() && std::get<0>(*it) == x && std::get<1>(*it) <= std::get<1>(hi) + 1; ++it) {
        ++result_.work;
        f(std::get<2>(*it));
      }
    }
  }

  void near_vertices(std::uint32_t v, std::vector<std::uint32_t>& out) {
    auto [cx, cy] = cell_of(p_[v]);
    for (std::int64_t x = cx - 1; x <= cx + 1; ++x)
      for (std::int64_t y = cy - 1; y <= cy + 1; ++y) {
        auto lo = std::lower_bound(cells_.begin(), cells_.end(), std::tuple{x, y, std::uint32_t{0}});
        for (auto it = lo; it != cells_.end() && std::get<0>(*it) == x && std::get<1>(*it) == y; ++it) {
          ++result_.work;
          std::uint32_t b = std::get<2>(*it);
          if (alive_[b] && within(v, b)) out.push_back(b);
        }
      }
  }

  // ---- chords ----

  std::uint32_t new_chord(std::uint32_t a, std::uint32_t b) {
    const auto id = static_cast<std::uint32_t>(chords_.size());
    chords_.emplace_back();
    Chord& c = chords_[id];
    c.a = a;
    c.b = b;
    const Point pi = p_[a], pj = p_[b];
    if (pi == pj) fatal("invalid edge in string candidate");
    Point g = 0.5f * ((-kShortening) * (pj - pi));
    c.s = pi - g;
    c.e = pj + g;
    from_[a].push_back(id);
    to_[b].push_back(id);
    return id;
  }

  // An open chord back into the list the search reads.
  void unpark(std::uint32_t id) {
    Chord& c = chords_[id];
    if (c.listed) return;
    c.listed = true;
    open_.push_back(id);
  }

  void drop_side(Chord& c) {
    if (!c.side_valid) return;
    ys_.erase(c.ys[0]);
    ys_.erase(c.ys[1]);
    c.side_valid = false;
  }

  void retire(std::uint32_t id) {
    Chord& c = chords_[id];
    if (c.state == State::Gone) return;
    drop_side(c);
    c.state = State::Gone;
  }

  bool surely_dead(const Chord& c) const {
    const double sum = terms_.cyclic(c.a, c.b).sum + term(p_[c.b], p_[c.a]);
    return sum - double_error() > dead_bound_ + dead_bound_;
  }

  double double_error() const { return 1e-9 * total_abs_now() + 1e-300; }

  // The tests that depend on the outline near the chord: length, crossing.
  // With `only`, the chord crossed no edge before the closing that made the
  // edge from `only`, and every other edge it could cross is unchanged or
  // gone: that edge alone is tested.
  void evaluate(std::uint32_t id, std::optional<std::uint32_t> only = std::nullopt) {
    Chord& c = chords_[id];
    ++result_.work;
    drop_side(c);
    c.q_valid = false;
    Point v = c.s - c.e;
    if (!(std::sqrt(dot(v, v)) <= length_limit_)) {
      c.state = State::Far;
      return;
    }
    if (surely_dead(c)) {
      c.state = State::Dead;
      return;
    }
    const Edge seg{c.s, c.e};
    std::optional<std::uint32_t> hit;
    if (only) {
      ++result_.work;
      if (edges_intersect(Edge{p_[*only], p_[next_[*only]]}, seg)) hit = only;
    } else {
      hit = crossed_edge(seg);
    }
    if (hit) {
      // Blocked while that edge is there: only its removal tests it again.
      c.state = State::Blocked;
      c.blocker = *hit;
      blocked_by_[*hit].push_back(id);
      return;
    }
    c.state = State::Open;
    if (!c.near_listed) {
      c.near_listed = true;
      open_from_[c.a].push_back(id);
    }
    c.elim = static_cast<std::uint32_t>(chord_elim(c.a, c.b));
    if (!c.indexed) {
      // The stretch: the positions strictly between a and b, going forwards.
      // Only a chord that has been open is found by its stretch: the counts
      // of the others are taken afresh when they open.
      c.indexed = true;
      if (c.a < c.b) {
        stretches_.add(c.a + 1, c.b, id);
      } else {
        stretches_.add(c.a + 1, n0_, id);
        stretches_.add(0, c.b, id);
      }
    }
    if (!c.listed) {
      c.listed = true;
      open_.push_back(id);
    }
  }

  // The first edge found that the segment crosses, by its first vertex.
  std::optional<std::uint32_t> crossed_edge(const Edge& seg) {
    std::optional<std::uint32_t> hit;
    edges_.visit(segment_box(seg.start, seg.end), [&](std::uint32_t k) {
      ++result_.work;
      if (edges_intersect(Edge{p_[k], p_[next_[k]]}, seg)) hit = k;
      return !hit;
    });
    return hit;
  }

  // polygon_contains_point on the working polygon, through the edge index.
  bool contains(Point p) {
    const Rect& b = bbox_;
    if (!(p.x >= b.x_min && p.x <= b.x_max && p.y >= b.y_min && p.y <= b.y_max)) return false;
    Edge ray{p, {b.x_max + (b.x_max - b.x_min), p.y}};
    auto less = [](float a, float c) { return f32_approx_cmp(a, c) == std::partial_ordering::less; };
    const double reach = 2.4e-7 + std::fabs(double(p.y)) * 0x1p-19;
    std::size_t count = 0;
    edges_.visit({{double(p.x), double(p.y) - reach}, {double(b.x_max), double(p.y) + reach}}, [&](std::uint32_t k) {
      ++result_.work;
      const Point& s = p_[k];
      const Point& e = p_[next_[k]];
      bool through_vertex =
          (f32_approx_eq(p.y, s.y) && less(p.x, s.x)) || (f32_approx_eq(p.y, e.y) && less(p.x, e.x));
      if (through_vertex) {
        if (less(s.y, p.y) || less(e.y, p.y)) ++count;
      } else if (edges_intersect(ray, Edge{s, e})) {
        ++count;
      }
      return true;
    });
    return count % 2 == 1;
  }

  bool side_passes(std::uint32_t id) {
    Chord& c = chords_[id];
    if (!c.side_valid) {
      if (mode_ == ModificationMode::Grow) c.side = !(contains(c.s) || contains(c.e));
      else c.side = contains(c.s) && contains(c.e);
      c.ys[0] = ys_.emplace(c.s.y, id);
      c.ys[1] = ys_.emplace(c.e.y, id);
      c.side_valid = true;
    }
    return c.side;
  }

  // The area test of the plain search; the sum over the stretch is taken
  // only when the double sums cannot decide.
  bool area_passes(std::uint32_t id) {
    Chord& c = chords_[id];
    if (!c.q_valid) {
      const double t = term(p_[c.b], p_[c.a]);
      const Terms stretch = terms_.cyclic(c.a, c.b);
      const double sum = stretch.sum + t;
      const double abs_sum = stretch.abs + std::fabs(t);
      const double m = static_cast<double>(c.elim + 2);
      const double bound = ((m + 4.0) * kUnitRoundoff * 1.01 + 1e-9) * abs_sum + double_error();
      if (sum - bound > 0.0) {
        if (sum - double_error() > dead_bound_ + dead_bound_) {
          c.state = State::Dead;
        } else {
          // The float sum is surely positive, and stays so while the
          // stretch does: no concavity.
          c.q = std::numeric_limits<float>::infinity();
          c.q_valid = true;
        }
        return false;
      }
      if (0.5 * (std::fabs(sum) - bound) > static_cast<double>(area_limit_)) return false;
      float fsum = 0.0f;
      std::uint32_t k = c.a;
      for (std::size_t steps = 0; steps <= std::size_t(c.elim) + 1; ++steps) {
        std::uint32_t nx = k == c.b ? c.a : next_[k];
        const Point& a = p_[k];
        const Point& b = p_[nx];
        fsum += (a.x - b.x) * (a.y + b.y);
        k = nx;
      }
      result_.work += c.elim + 2;
      c.q = 0.5f * fsum;
      c.q_valid = true;
    }
    return c.q < 0.0f && std::fabs(c.q) <= area_limit_;
  }

  Outcome best_chord(std::uint32_t& best_a, std::uint32_t& best_b) {
    if (frame_empty_ || n_ < 4) return Outcome::None;
    bool found = false;
    std::uint32_t best_elim = 0;
    std::size_t best_pa = 0, best_pb = 0;
    std::size_t keep = 0;
    for (std::size_t k = 0; k < open_.size(); ++k) {
      const std::uint32_t id = open_[k];
      Chord& c = chords_[id];
      if (c.state != State::Open) {
        c.listed = false;
        continue;
      }
      open_[keep++] = id;
      ++result_.work;
      if (found) {
        if (c.elim < best_elim) continue;
        if (c.elim == best_elim && std::pair{pos(c.a), pos(c.b)} > std::pair{best_pa, best_pb}) continue;
      }
      if (!area_passes(id)) {
        // A cut-off area that is no concavity stays one until the stretch
        // changes: the chord waits outside the list till then (see unpark).
        if (c.state == State::Open && c.q_valid && !(c.q < 0.0f)) {
          --keep;
          c.listed = false;
        }
        continue;
      }
      if (!side_passes(id)) continue;
      found = true;
      best_elim = c.elim;
      best_a = c.a;
      best_b = c.b;
      best_pa = pos(c.a);
      best_pb = pos(c.b);
    }
    open_.resize(keep);
    // A chord that turned dead is dropped at the next pass's sweep.
    if (result_.work >= budget_) return Outcome::BudgetSpent;
    return found ? Outcome::Found : Outcome::None;
  }

  // Closes (a, b); false when the polygon left is not the counter-clockwise
  // one a closing leaves (the plain search decides what follows).
  bool close(std::uint32_t a, std::uint32_t b) {
    removed_.clear();
    for (std::uint32_t v = next_[a]; v != b; v = next_[v]) removed_.push_back(v);
    const std::uint32_t inside = removed_.front();
    const std::uint32_t m = static_cast<std::uint32_t>(removed_.size());
    // The pocket's own rounding: what it may take from the areas of the
    // chords that span it.
    {
      const Chord* pocket = nullptr;
      for (std::uint32_t id : from_[a])
        if (chords_[id].b == b && chords_[id].state == State::Open) pocket = &chords_[id];
      if (pocket && pocket->q_valid) {
        const double abs_sum = terms_.cyclic(a, b).abs + std::fabs(term(p_[b], p_[a]));
        const double bound = ((double(m) + 6.0) * kUnitRoundoff * 1.01 + 1e-9) * abs_sum + double_error();
        slack_ += std::max(0.0, double(pocket->q) * 2.0 + bound);
      } else {
        slack_ = std::numeric_limits<double>::infinity();
      }
    }

    float x0 = std::min(p_[a].x, p_[b].x), x1 = std::max(p_[a].x, p_[b].x);
    float y0 = std::min(p_[a].y, p_[b].y), y1 = std::max(p_[a].y, p_[b].y);
    for (std::uint32_t v : removed_) {
      x0 = std::min(x0, p_[v].x);
      x1 = std::max(x1, p_[v].x);
      y0 = std::min(y0, p_[v].y);
      y1 = std::max(y1, p_[v].y);
    }

    if (pos(b) < pos(a)) start_ = b;
    for (std::uint32_t v : removed_) {
      alive_[v] = 0;
      count_.add(v, -1);
      clear_term(v);
      edges_.remove({edge_boxes_[v], v});
      for (std::uint32_t id : from_[v]) retire(id);
      for (std::uint32_t id : to_[v]) retire(id);
      from_[v].clear();
      to_[v].clear();
    }
    // The chord closed is an edge now, both ways round.
    for (std::uint32_t id : from_[a])
      if (chords_[id].b == b) retire(id);
    for (std::uint32_t id : from_[b])
      if (chords_[id].b == a) retire(id);
    clear_term(a);
    edges_.remove({edge_boxes_[a], a});
    next_[a] = b;
    set_term(a, term(p_[a], p_[b]));
    edge_boxes_[a] = segment_box(p_[a], p_[b]);
    edges_.insert({edge_boxes_[a], a});
    n_ -= m;

    // The polygon's measures, as its construction computes them.
    // One walk along the list from start_ takes the signed area's sum and
    // the box's comparisons in the order of the point list.
    result_.work += n_;
    float sum = 0.0f;
    float bx0 = std::numeric_limits<float>::infinity(), by0 = bx0, bx1 = -bx0, by1 = -bx0;
    {
      std::uint32_t v = start_;
      do {
        const Point& pa = p_[v];
        const Point& pb = p_[next_[v]];
        sum += (pa.x - pb.x) * (pa.y + pb.y);
        if (pa.x < bx0) bx0 = pa.x;
        if (pa.x > bx1) bx1 = pa.x;
        if (pa.y < by0) by0 = pa.y;
        if (pa.y > by1) by1 = pa.y;
        v = next_[v];
      } while (v != start_);
    }
    const float area = 0.5f * sum;
    if (!(area > 0.0f)) return false;
    const Rect bbox = value_or_fatal(new_rect(bx0, by0, bx1, by1));
    sorted_points(sorted_);
    // A pocket seldom holds a hull point: the hull is then the last one, bit
    // for bit, and so is its diameter.
    std::vector<Point> hull = convex_hull_of_sorted(sorted_);
    if (!hull_known_ || !same_bits(hull, hull_)) {
      hull_diameter_ = inner::hull_points_diameter(hull);
      hull_known_ = true;
    }
    hull_ = std::move(hull);
    const float diameter = hull_diameter_;
    area_ = area;
    area_limit_ = area_ * area_ratio_;
    if (!(bbox == bbox_) || std::bit_cast<std::uint32_t>(diameter) != std::bit_cast<std::uint32_t>(diameter_) ||
        slack_ > dead_bound_) {
      bbox_ = bbox;
      diameter_ = diameter;
      changed_frame_ = true;
      return true;
    }
    if (frame_empty_ || n_ < 4) return true;

    // Cut-off areas and counts of the chords whose stretch held the pocket.
    stretches_.visit(inside, [&](std::uint32_t id) {
      Chord& c = chords_[id];
      if (c.state != State::Open) return;
      ++result_.work;
      c.elim -= m;
      c.q_valid = false;
      unpark(id);
    });

    // Chords near the changed box: crossing and containment again.
    const double mx = margin_ + reach_;
    const kernel::Rect changed{{double(x0) - mx, double(y0) - mx}, {double(x1) + mx, double(y1) + mx}};
    const double ext = limit_ * (1.0 + 1e-6) + mx;
    // Open chords can only meet the new edge; a blocked chord stays blocked
    // while the edge that blocks it is there (a chord whose stretch turned
    // surely positive meanwhile would fail the area test anyway).
    cells_in(changed.min.x - ext, changed.min.y - ext, changed.max.x + ext, changed.max.y + ext, [&](std::uint32_t v) {
      if (!alive_[v]) return;
      auto& list = open_from_[v];
      std::size_t keep = 0;
      for (std::uint32_t id : list) {
        Chord& c = chords_[id];
        ++result_.work;
        if (c.state != State::Open) {
          c.near_listed = false;
          continue;
        }
        list[keep++] = id;
        const kernel::Rect box = segment_box(c.s, c.e);
        if (box.max.x < changed.min.x || box.min.x > changed.max.x || box.max.y < changed.min.y ||
            box.min.y > changed.max.y)
          continue;
        evaluate(id, a);
      }
      list.resize(keep);
    });
    auto unblock = [&](std::uint32_t k) {
      std::vector<std::uint32_t> list;
      list.swap(blocked_by_[k]);
      for (std::uint32_t id : list) {
        const Chord& c = chords_[id];
        ++result_.work;
        if (c.state == State::Blocked && c.blocker == k) evaluate(id);
      }
    };
    for (std::uint32_t v : removed_) unblock(v);
    unblock(a);

    // Points to the left of the changed box whose height is within rounding
    // reach of a changed vertex's: their rays are tested again.
    auto recheck_band = [&](Point v) {
      const float delta = static_cast<float>(1e-5 * (double(y1) - double(y0) + std::fabs(double(v.y))) + 1e-6);
      hits_.clear();
      for (auto it = ys_.lower_bound(v.y - delta); it != ys_.end() && it->first <= v.y + delta; ++it) {
        const Chord& c = chords_[it->second];
        ++result_.work;
        const Point& q = it == c.ys[0] ? c.s : c.e;
        if (double(q.x) <= changed.max.x && !(std::fabs(double(q.y) - double(v.y)) <= double(kEps)))
          hits_.push_back(it->second);
      }
      for (std::uint32_t id : hits_) drop_side(chords_[id]);
    };
    recheck_band(p_[a]);
    recheck_band(p_[b]);
    for (std::uint32_t v : removed_) recheck_band(p_[v]);
    return true;
  }

  static bool same_bits(std::span<const Point> a, std::span<const Point> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
  }

  static constexpr float kEps = 1.1920929e-7f;

  const std::vector<Point>& p_;
  const std::size_t n0_;
  ModificationMode mode_;
  float distance_ratio_, area_ratio_;
  std::uint64_t budget_;
  ConcavityClosing& result_;

  std::vector<std::uint8_t> alive_;
  std::vector<std::uint32_t> next_;
  Fenwick<std::int64_t> count_;
  Fenwick<Terms> terms_;  // the shoelace terms and their absolute values
  std::vector<double> term_of_;
  std::vector<kernel::Rect> edge_boxes_;
  kernel::MutableBoxIndex edges_;
  std::vector<std::uint32_t> by_x_;  // every vertex, by x (NaN last) and id
  std::vector<Point> sorted_;
  std::vector<Point> hull_;  // the hull of the last closing's points
  bool hull_known_ = false;
  float hull_diameter_ = 0.0f;
  std::uint32_t start_ = 0;
  std::size_t n_ = 0;
  Rect bbox_;
  float area_ = 0.0f, diameter_ = 0.0f;

  bool changed_frame_ = false, frame_empty_ = false;
  float length_limit_ = 0.0f, area_limit_ = 0.0f;
  double coord_ = 0.0, limit_ = 0.0, limit_sq_ = 0.0, margin_ = 0.0, reach_ = 0.0;
  double dead_bound_ = 0.0, slack_ = 0.0;
  double cell_ = 1.0;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> cells_;

  std::vector<Chord> chords_;
  std::vector<std::uint32_t> open_, removed_, hits_;
  std::vector<std::vector<std::uint32_t>> from_;
  std::vector<std::vector<std::uint32_t>> to_;          // the chords into each vertex
  std::vector<std::vector<std::uint32_t>> open_from_;   // the open chords from each vertex (and some no longer)
  std::vector<std::vector<std::uint32_t>> blocked_by_;  // the chords each edge blocks (and some no longer)
  StretchIndex stretches_;  // every chord of the frame, by the positions of its stretch
  std::multimap<float, std::uint32_t> ys_;
  std::size_t handed_pass_ = 0;
};
}  // namespace

namespace inner {

ConcavityClosing close_concavities_per_pass(const SimplePolygon& poly, ModificationMode mode,
                                            float concavity_distance_ratio, float concavity_area_ratio,
                                            std::uint64_t work_budget) {
  ConcavityClosing result;
  per_pass_closing(poly, Working{poly.points, poly.bbox, poly.area, poly.diameter}, 0, mode,
                   concavity_distance_ratio, concavity_area_ratio, work_budget, result);
  return result;
}

ConcavityClosing close_concavities_counted(const SimplePolygon& poly, ModificationMode mode,
                                           float concavity_distance_ratio, float concavity_area_ratio,
                                           std::uint64_t work_budget, bool measured) {
  ConcavityClosing result;
  Working w;
  std::size_t pass = 0;
  Closer closer(poly, mode, concavity_distance_ratio, concavity_area_ratio, work_budget, result);
  if (closer.run(w, pass)) {
    finish(poly, std::move(w.points), concavity_distance_ratio, concavity_area_ratio, result, measured);
  } else {
    // The measures of the polygon reached, as the plain search rebuilds it.
    if (result.closings > 0) w = rebuilt(std::move(w.points));
    per_pass_closing(poly, std::move(w), pass, mode, concavity_distance_ratio, concavity_area_ratio, work_budget,
                     result, measured);
  }
  return result;
}
SimplePolygon close_concavities(const SimplePolygon& poly, ModificationMode mode, float concavity_distance_ratio,
                                float concavity_area_ratio, std::uint64_t work_budget, bool measured) {
  return close_concavities_counted(poly, mode, concavity_distance_ratio, concavity_area_ratio, work_budget, measured)
      .shape;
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
