#include "collision/shape_modification.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "collision/log.hpp"
#include "collision/narrow_pockets.hpp"
#include "collision/rank_heap.hpp"
#include "collision/raw_points.hpp"
#include "collision/ring_boxes.hpp"
#include "kernel/overlay.hpp"
#include "kernel/predicates.hpp"

namespace torvane::collision {
namespace {

using Change = torvane::expected<float, InvalidCandidate>;

enum class Turn { Concave, Collinear, Convex };

// The helpers of every simplification step are kept inline: the greedy run
// calls them a few times per step.
[[gnu::always_inline]] inline Turn corner_turn(const Corner& k, std::span<const Point> pts) {
  const Point& pa = pts[k.a];
  const Point& pb = pts[k.b];
  const Point& pc = pts[k.c];
  float cross = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
  if (std::isnan(cross)) fatal("cross product is NaN");
  if (cross < 0.0f) return Turn::Concave;
  if (cross == 0.0f) return Turn::Collinear;
  return Turn::Convex;
}

[[gnu::always_inline]] inline float triangle_area(Point pa, Point pb, Point pc) {
  return std::fabs((pa.y * pc.x + pb.x * pc.y + pa.x * pb.y - pa.x * pc.y - pa.y * pb.x - pb.y * pc.x) * 0.5f);
}

[[gnu::noinline, gnu::cold]] Edge degenerate_edge(Point a, Point b) { return value_or_fatal(new_edge(a, b)); }

// The edge from a to b, fatal when they are the same point (as new_edge).
[[gnu::always_inline]] inline Edge checked_edge(Point a, Point b) {
  if (a == b) [[unlikely]]
    return degenerate_edge(a, b);
  return Edge{a, b};
}

[[gnu::noinline, gnu::cold]] void non_consecutive(const Corner& first, const Corner& second) {
  fatal(fmt::format("non-consecutive corners {},{}", corner_debug(first), corner_debug(second)));
}

[[gnu::always_inline]] inline torvane::expected<Point, InvalidCandidate> replacement_of(
    const Corner& first, const Corner& second, std::span<const Point> pts) {
  if (second.a != first.b || second.b != first.c) non_consecutive(first, second);
  Point a = pts[first.a], b = pts[first.b], c = pts[first.c], d = pts[second.c];
  checked_edge(a, b);
  checked_edge(d, c);
  Point v = b - a;
  Point u = c - d;
  Point w = b - c;
  float den = cross(v, u);
  if (den == 0.0f) return torvane::unexpected<InvalidCandidate>(InvalidCandidate{});
  float t = cross(w, u) / den;
  float t2 = cross(w, v) / den;
  if (!(t < 0.0f && t2 < 0.0f)) return torvane::unexpected<InvalidCandidate>(InvalidCandidate{});
  return b + t * (a - b);
}

[[gnu::always_inline]] inline Change area_change_of(const SimplificationCandidate& cand, std::span<const Point> pts) {
  switch (cand.kind) {
    case SimplificationCandidate::Kind::Concave:
      return triangle_area(pts[cand.first.a], pts[cand.first.b], pts[cand.first.c]);
    case SimplificationCandidate::Kind::Collinear:
      return 0.0f;
    case SimplificationCandidate::Kind::ConvexConvex: {
      auto p = replacement_of(cand.first, cand.second, pts);
      if (!p) return torvane::unexpected<InvalidCandidate>(p.error());
      return triangle_area(pts[cand.first.b], *p, pts[cand.first.c]);
    }
  }
  return 0.0f;
}

bool is_any_of(Point p, std::initializer_list<Point> ends) {
  return std::find(ends.begin(), ends.end(), p) != ends.end();
}

// Whether the new edge crosses an edge of the points that touches none of `ends`.
bool crosses_other_edges(const Edge& new_edge_, std::span<const Point> pts, std::initializer_list<Point> ends) {
  std::size_t n = pts.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Point& s = pts[k];
    const Point& e = pts[(k + 1) % n];
    if (is_any_of(s, ends) || is_any_of(e, ends)) continue;
    if (edges_intersect(Edge{s, e}, new_edge_)) return true;
  }
  return false;
}

// The ring counter-clockwise by the exact sign at its lowest, then leftmost
// vertex; open (its first point not repeated).
kernel::Ring counter_clockwise_ring(std::span<const Point> pts) {
  kernel::Ring ring;
  ring.reserve(pts.size() + 1);
  for (const Point& p : pts) ring.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  std::size_t n = ring.size();
  std::size_t low = 0;
  for (std::size_t k = 1; k < n; ++k)
    if (ring[k].y < ring[low].y || (ring[k].y == ring[low].y && ring[k].x < ring[low].x)) low = k;
  if (kernel::orient2d_sign(ring[(low + n - 1) % n], ring[low], ring[(low + 1) % n]) < 0)
    std::reverse(ring.begin(), ring.end());
  return ring;
}

}  // namespace

std::string corner_debug(const Corner& c) { return fmt::format("Corner({}, {}, {})", c.a, c.b, c.c); }

std::string candidate_debug(const SimplificationCandidate& c) {
  switch (c.kind) {
    case SimplificationCandidate::Kind::Concave:
      return "Concave(" + corner_debug(c.first) + ")";
    case SimplificationCandidate::Kind::ConvexConvex:
      return "ConvexConvex(" + corner_debug(c.first) + ", " + corner_debug(c.second) + ")";
    case SimplificationCandidate::Kind::Collinear:
      return "Collinear(" + corner_debug(c.first) + ")";
  }
  return {};
}

std::string invalid_candidate_debug(const InvalidCandidate&) { return "InvalidCandidate"; }

namespace inner {

std::vector<Corner> corners_of(std::size_t n) {
  std::vector<Corner> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({(i + n - 1) % n, i, (i + 1) % n});
  return out;
}

torvane::expected<Point, InvalidCandidate> replacement_point(const Corner& first, const Corner& second,
                                                             std::span<const Point> pts) {
  return replacement_of(first, second, pts);
}

Change candidate_area_change(const SimplificationCandidate& cand, std::span<const Point> pts) {
  return area_change_of(cand, pts);
}

bool candidate_is_valid(const SimplificationCandidate& cand, std::span<const Point> pts) {
  switch (cand.kind) {
    case SimplificationCandidate::Kind::Collinear:
      return true;
    case SimplificationCandidate::Kind::Concave: {
      Point pa = pts[cand.first.a], pb = pts[cand.first.b], pc = pts[cand.first.c];
      return !crosses_other_edges(value_or_fatal(new_edge(pa, pc)), pts, {pa, pb, pc});
    }
    case SimplificationCandidate::Kind::ConvexConvex: {
      auto p = replacement_point(cand.first, cand.second, pts);
      if (!p) return false;
      Point pa = pts[cand.first.a], pb = pts[cand.first.b], pc = pts[cand.first.c], pd = pts[cand.second.c];
      return !crosses_other_edges(value_or_fatal(new_edge(pa, *p)), pts, {pa, pb, pc, pd}) &&
             !crosses_other_edges(value_or_fatal(new_edge(*p, pd)), pts, {pa, pb, pc, pd});
    }
  }
  return false;
}

}  // namespace inner

namespace {

struct KeyedCandidate {
  bool nan;
  float change;
  const SimplificationCandidate* candidate;
};

// The working buffers of one simplification, reused from step to step.
struct StepBuffers {
  std::vector<Corner> corners;
  std::vector<SimplificationCandidate> candidates;
  std::vector<KeyedCandidate> keyed;
  std::vector<const SimplificationCandidate*> order;
};

void order_into(std::span<const SimplificationCandidate> candidates, std::span<const Point> pts, StepBuffers& buf) {
  buf.keyed.clear();
  for (const SimplificationCandidate& c : candidates) {
    Change change = inner::candidate_area_change(c, pts);
    float v = change ? *change : std::numeric_limits<float>::infinity();
    buf.keyed.push_back({std::isnan(v), v, &c});
  }
  std::stable_sort(buf.keyed.begin(), buf.keyed.end(), [](const KeyedCandidate& x, const KeyedCandidate& y) {
    if (x.nan || y.nan) return !x.nan && y.nan;
    return x.change < y.change;
  });
  buf.order.clear();
  for (const KeyedCandidate& k : buf.keyed) buf.order.push_back(k.candidate);
}

void gather_into(std::span<const Point> pts, ModificationMode mode, StepBuffers& buf) {
  std::vector<Corner>& corners = buf.corners;
  const std::size_t n = pts.size();
  corners.clear();
  for (std::size_t i = 0; i < n; ++i) corners.push_back({(i + n - 1) % n, i, (i + 1) % n});
  if (mode == ModificationMode::Shrink) {
    // Reversed and mirrored, convex vertices count as concave: every step cuts area off.
    std::reverse(corners.begin(), corners.end());
    for (Corner& k : corners) std::swap(k.a, k.c);
  }
  if (corners.empty()) fatal("corners is empty");
  std::vector<SimplificationCandidate>& out = buf.candidates;
  out.clear();
  Corner prev = corners.back();
  Turn prev_turn = corner_turn(prev, pts);
  for (const Corner& k : corners) {
    Turn turn = corner_turn(k, pts);
    switch (turn) {
      case Turn::Concave:
        out.push_back({SimplificationCandidate::Kind::Concave, k, {}});
        break;
      case Turn::Collinear:
        out.push_back({SimplificationCandidate::Kind::Collinear, k, {}});
        break;
      case Turn::Convex:
        if (prev_turn == Turn::Convex) out.push_back({SimplificationCandidate::Kind::ConvexConvex, prev, k});
        break;
    }
    prev = k;
    prev_turn = turn;
  }
}

// The greedy simplification with its state kept between steps, so that a step
// costs O(log n) instead of a fresh gathering, ordering and edge scan:
// - each vertex v holds the kind of the one candidate the gathering would
//   give at v (the corner of v, with the corner before it for a
//   ConvexConvex pair); the corners themselves are read off the working
//   list when needed, as a step refreshes every candidate that reads what it
//   changed. A step changes only the candidates of the few vertices around
//   it;
// - each vertex keeps the turn of its corner, worked out again only when a
//   step changes that corner, and a pair its replacement point;
// - the candidates sit in a heap by (NaN last, change, gathering position)
//   that moves a vertex's entry when its candidate changes (RankHeap);
//   the working list keeps the vertices' first positions in order (a
//   replacement point takes the position of the pair's second vertex), so a
//   vertex's first position stands for its gathering position;
// - the validity tests read the edges whose boxes meet the new edge's, found
//   through growing boxes over buckets of first positions (RingBoxes): an
//   edge changed by a step only widens its bucket's box;
// - the area of a step is followed exactly enough in double precision; the
//   single-precision sum over the whole working list is computed only when
//   that estimate comes near the bound, and it decides.
class GreedySimplification {
 public:
  GreedySimplification(const SimplePolygon& poly, ModificationMode mode, float max_area_change)
      : mode_(mode), bound_(max_area_change), a0_(poly.area), n0_(poly.points.size()), pts_(poly.points) {
    const std::size_t n = n0_;
    next_.resize(n);
    prev_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) next_[i] = i + 1, prev_[i] = i - 1;
    next_[n - 1] = 0;
    prev_[0] = static_cast<std::uint32_t>(n - 1);
    // The corner of v is (back v, v, ahead v): the list's order in Grow,
    // reversed in Shrink.
    back_ = mode_ == ModificationMode::Grow ? prev_.data() : next_.data();
    ahead_ = mode_ == ModificationMode::Grow ? next_.data() : prev_.data();
    alive_ = n;
    for (std::uint32_t i = 0; i < n; ++i) {
      double t = term(pts_[i], pts_[next_[i]]);
      sum_ += t;
      abs_sum_ += std::fabs(t);
    }
    box_.resize(n);
    for (std::uint32_t v = 0; v < n; ++v) box_[v] = edge_box(v);
    edges_ = inner::RingBoxes(n, [&](std::uint32_t v) { return box_[v]; });
    for (std::uint32_t v = 0; v < n; ++v)
      if (!inner::ring_box_finite(box_[v])) edges_.remove(v);
    turn_.assign(n, kUnknown);
    kind_.assign(n, kNone);
    point_.resize(n);
    order_ = inner::RankHeap(n, mode_ == ModificationMode::Grow ? 0u : 0xFFFFFFFFu);
    for (std::uint32_t i = 0; i < n; ++i) refresh(i);
  }

  std::vector<Point> run() {
    const bool log_steps = log_enabled(LogLevel::Debug, kShapeModificationLogTarget);
    std::size_t steps = 0;
    while (steps < n0_ && alive_ >= 4) {
      std::uint32_t chosen = kNoVertex;
      // The candidates in rank order until a valid one; the invalid ones
      // passed go back, as they may turn valid later.
      passed_.clear();
      while (!order_.empty()) {
        const std::uint32_t top = order_.top();
        if (is_valid(top)) {
          chosen = top;
          break;
        }
        passed_.push_back(order_.top_rank());
        order_.erase(top);
      }
      for (std::uint64_t r : passed_) order_.set(r);
      if (chosen == kNoVertex) break;
      const Delta delta = area_delta(chosen);
      float r = 0.0f;
      if (log_steps || !surely_within(delta)) {
        r = exact_ratio(chosen);
        if (!(r <= bound_)) break;
      }
      if (log_steps)
        COLLISION_LOG(LogLevel::Debug, kShapeModificationLogTarget,
                      "[PS] executed {} simplification causing {:.2f}% area change",
                      candidate_debug(positions_of(candidate_at(chosen))), r * 100.0f);
      execute(chosen, delta);
      ++steps;
    }
    return working_list();
  }

 private:
  // The candidate kinds a vertex holds; a pair whose outer edges do not meet
  // beyond it is kept (last in the order) but never valid.
  enum : std::uint8_t { kNone, kConcave, kCollinear, kPair, kBrokenPair };
  // A corner's turn not worked out since the corner last changed.
  static constexpr std::uint8_t kUnknown = 3;
  static constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();

  struct Delta {
    double sum = 0.0;      // change of the doubled signed area
    double abs_sum = 0.0;  // change of the sum of the absolute shoelace terms
  };

  static double term(Point p, Point q) { return (double(p.x) - double(q.x)) * (double(p.y) + double(q.y)); }

  static inner::RingBox segment_box(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  inner::RingBox edge_box(std::uint32_t v) const { return segment_box(pts_[v], pts_[next_[v]]); }

  Corner corner_at(std::uint32_t v) const { return Corner{back_[v], v, ahead_[v]}; }

  // The turn of the corner of v, worked out when not known.
  [[gnu::always_inline]] Turn turn_at(std::uint32_t v) {
    std::uint8_t t = turn_[v];
    if (t == kUnknown) [[unlikely]] {
      t = static_cast<std::uint8_t>(corner_turn(corner_at(v), pts_));
      turn_[v] = t;
    }
    return static_cast<Turn>(t);
  }

  // The candidate the gathering gives at v, of the kind v holds.
  SimplificationCandidate candidate_at(std::uint32_t v) const {
    switch (kind_[v]) {
      case kConcave:
        return {SimplificationCandidate::Kind::Concave, corner_at(v), {}};
      case kCollinear:
        return {SimplificationCandidate::Kind::Collinear, corner_at(v), {}};
      default:
        return {SimplificationCandidate::Kind::ConvexConvex, corner_at(back_[v]), corner_at(v)};
    }
  }

  // The candidate that gathering gives at vertex v, if any, with its change
  // and rank; a candidate of the same rank as before stays where it is.
  [[gnu::always_inline]] void refresh(std::uint32_t v) {
    std::uint8_t kind;
    float change;
    const std::uint32_t b = back_[v];
    switch (turn_at(v)) {
      case Turn::Concave:
        kind = kConcave;
        change = triangle_area(pts_[b], pts_[v], pts_[ahead_[v]]);
        break;
      case Turn::Collinear:
        kind = kCollinear;
        change = 0.0f;
        break;
      default: {
        if (turn_at(b) != Turn::Convex) {
          kind_[v] = kNone;
          order_.erase(v);
          return;
        }
        // The replacement point of the corners of b and v (replacement_of).
        const Point pa = pts_[back_[b]], pb = pts_[b], pc = pts_[v], pd = pts_[ahead_[v]];
        checked_edge(pa, pb);
        checked_edge(pd, pc);
        const Point ab = pb - pa;
        const Point dc = pc - pd;
        const Point cb = pb - pc;
        const float den = cross(ab, dc);
        kind = kBrokenPair;
        change = std::numeric_limits<float>::infinity();
        if (den != 0.0f) {
          const float t = cross(cb, dc) / den;
          const float t2 = cross(cb, ab) / den;
          if (t < 0.0f && t2 < 0.0f) {
            const Point p = pb + t * (pa - pb);
            point_[v] = p;
            kind = kPair;
            change = triangle_area(pb, p, pc);
          }
        }
      }
    }
    kind_[v] = kind;
    order_.set(rank(change, v));
  }

  // The order of the candidates as one number: ascending change (-0 as 0),
  // NaN after every number, equal changes in gathering order (by first
  // position, descending in Shrink, which gathers the list reversed). The low
  // half, xor the heap's mask, is v.
  std::uint64_t rank(float change, std::uint32_t v) const {
    std::uint32_t c = 0xFFFFFFFFu;
    if (!std::isnan(change)) {
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(change == 0.0f ? 0.0f : change);
      c = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    }
    const std::uint32_t position = mode_ == ModificationMode::Grow ? v : ~v;
    return (std::uint64_t{c} << 32) | position;
  }

  // The edges that touch a step's ends whatever the points: those from the
  // vertex before its run to the run's last. First positions ascend along
  // the list from first_, so the edges still in that the run holds are those
  // whose first positions lie from the first to the last, or beyond the
  // first or up to the last when the run passes first_.
  struct Own {
    std::uint32_t lo, hi;
    bool wraps;
    bool holds(std::uint32_t e) const { return wraps ? (e >= lo || e <= hi) : e - lo <= hi - lo; }
  };

  // The run of `count` vertices from v on in the list's order.
  Own own_run(std::uint32_t v, std::size_t count) const {
    if (count + 1 > alive_) return {0, kNoVertex, false};  // every edge
    std::uint32_t last = v;
    for (std::size_t k = 1; k < count; ++k) last = next_[last];
    const std::uint32_t lo = prev_[v];
    return {lo, last, lo > last};
  }

  static bool touches(Point s, Point e, Point p0, Point p1, Point p2) {
    return s == p0 || s == p1 || s == p2 || e == p0 || e == p1 || e == p2;
  }
  static bool touches(Point s, Point e, Point p0, Point p1, Point p2, Point p3) {
    return s == p0 || s == p1 || s == p2 || s == p3 || e == p0 || e == p1 || e == p2 || e == p3;
  }

  // Whether the new edge crosses a current edge that touches none of `ends`.
  // Only edges with a finite box meeting the new edge's are read, as an
  // index of entries with those boxes would find them: edges_ holds exactly
  // the working list's edges with finite boxes.
  // The edges of the run `own` (the step's vertices, and the one before
  // them) touch an end by construction: they are passed over by first
  // position before their boxes and points are read.
  template <class Touches>
  bool crosses(const Edge& added, const Own& own, Touches&& touches_end) const {
    const inner::RingBox box = segment_box(added.start, added.end);
    return !edges_.visit(box, [&](std::uint32_t k) {
      if (own.holds(k)) return true;
      if (!inner::ring_boxes_meet(box_[k], box)) return true;
      const Point& s = pts_[k];
      const Point& e = pts_[next_[k]];
      if (touches_end(s, e)) return true;
      return !edges_intersect(Edge{s, e}, added);
    });
  }

  // crosses(first, ends) || crosses(second, ends), in one pass over the
  // edges near either when both have finite ends.
  template <class Touches>
  bool either_crosses(const Edge& first, const Edge& second, const Own& mine, Touches&& touches_end) const {
    const inner::RingBox b1 = segment_box(first.start, first.end), b2 = segment_box(second.start, second.end);
    if (!inner::ring_box_finite(b1) || !inner::ring_box_finite(b2))
      return crosses(first, mine, touches_end) || crosses(second, mine, touches_end);
    const inner::RingBox box{std::min(b1.x0, b2.x0), std::min(b1.y0, b2.y0), std::max(b1.x1, b2.x1),
                             std::max(b1.y1, b2.y1)};
    return !edges_.visit(box, [&](std::uint32_t k) {
      if (mine.holds(k)) return true;
      const inner::RingBox& own = box_[k];
      const bool meets1 = inner::ring_boxes_meet(own, b1), meets2 = inner::ring_boxes_meet(own, b2);
      if (!(meets1 || meets2)) return true;
      const Point& s = pts_[k];
      const Point& e = pts_[next_[k]];
      if (touches_end(s, e)) return true;
      const Edge edge{s, e};
      return !((meets1 && edges_intersect(edge, first)) || (meets2 && edges_intersect(edge, second)));
    });
  }

  bool is_valid(std::uint32_t v) const {
    switch (kind_[v]) {
      case kCollinear:
        return true;
      case kConcave: {
        const Point pa = pts_[back_[v]], pb = pts_[v], pc = pts_[ahead_[v]];
        const std::uint32_t l = prev_[v];
        const Own own = own_run(l, 3);
        return !crosses(checked_edge(pa, pc), own, [&](Point s, Point e) { return touches(s, e, pa, pb, pc); });
      }
      case kPair: {
        const std::uint32_t b = back_[v];
        const Point p = point_[v];
        const Point pa = pts_[back_[b]], pb = pts_[b], pc = pts_[v], pd = pts_[ahead_[v]];
        // The four vertices in the list's order from l.
        const std::uint32_t l = mode_ == ModificationMode::Grow ? back_[b] : ahead_[v];
        const Own own = own_run(l, 4);
        const auto touches_end = [&](Point s, Point e) { return touches(s, e, pa, pb, pc, pd); };
        const Edge first = checked_edge(pa, p);
        // The second edge is built (and found degenerate) only when the first crosses nothing.
        return !(p == pd ? crosses(first, own, touches_end) || crosses(checked_edge(p, pd), own, touches_end)
                         : either_crosses(first, Edge{p, pd}, own, touches_end));
      }
      default:
        return false;
    }
  }

  Delta area_delta(std::uint32_t v) const {
    if (kind_[v] != kPair) {
      const Point l = pts_[prev_[v]], m = pts_[v], r = pts_[next_[v]];
      return {term(l, r) - term(l, m) - term(m, r),
              std::fabs(term(l, r)) - std::fabs(term(l, m)) - std::fabs(term(m, r))};
    }
    // The pair in the working list's order, and its neighbours.
    std::uint32_t x1 = back_[v], x2 = v;
    if (next_[x1] != x2) std::swap(x1, x2);
    const Point p = point_[v];
    const Point l = pts_[prev_[x1]], a = pts_[x1], b = pts_[x2], r = pts_[next_[x2]];
    const double added[] = {term(l, p), term(p, r)};
    const double removed[] = {term(l, a), term(a, b), term(b, r)};
    Delta d;
    for (double t : added) d.sum += t, d.abs_sum += std::fabs(t);
    for (double t : removed) d.sum -= t, d.abs_sum -= std::fabs(t);
    return d;
  }

  // True when the single-precision ratio of the step surely stays within the
  // bound: the estimate plus a wide margin for the rounding of the float sum
  // over the working list and of the ratio itself.
  bool surely_within(const Delta& d) const {
    constexpr double u = 0x1p-24;
    const double n = static_cast<double>(alive_);
    const double area = 0.5 * (sum_ + d.sum);
    const double abs_sum = std::max(0.0, abs_sum_ + d.abs_sum);
    const double a0 = static_cast<double>(a0_);
    const double r = std::fabs(area - a0) / a0;
    const double noise = 0.5 * u * abs_sum * (8.0 + 32.0 * std::sqrt(n)) / a0;
    const double margin = noise + 8.0 * u * (static_cast<double>(bound_) + r) + 1e-300;
    return std::isfinite(r) && std::isfinite(margin) && r + margin < static_cast<double>(bound_);
  }

  // The working list as it would be after the step of v, in order.
  void after_step(std::uint32_t v, std::vector<Point>& out) const {
    out.clear();
    const bool pair = kind_[v] == kPair;
    const std::uint32_t removed = pair ? back_[v] : v;
    const std::uint32_t replaced = pair ? v : kNoVertex;
    std::uint32_t w = first_;
    for (std::size_t k = 0; k < alive_; ++k, w = next_[w]) {
      if (w == removed) continue;
      out.push_back(w == replaced ? point_[v] : pts_[w]);
    }
  }

  // r = |A - A0| / A0 with A the single-precision area of the list after the step.
  float exact_ratio(std::uint32_t v) {
    after_step(v, scratch_);
    return std::fabs(inner::points_signed_area(scratch_) - a0_) / a0_;
  }

  // Edge v has a new box.
  [[gnu::always_inline]] void moved(std::uint32_t v) {
    const inner::RingBox b = edge_box(v);
    box_[v] = b;
    if (!edges_.grow(v, b)) edges_.remove(v);
  }

  void unlink(std::uint32_t v) {
    kind_[v] = kNone;
    order_.erase(v);
    edges_.remove(v);
    const std::uint32_t l = prev_[v], r = next_[v];
    next_[l] = r;
    prev_[r] = l;
    if (v == first_) first_ = r;
    --alive_;
  }

  void execute(std::uint32_t v, const Delta& delta) {
    // The corners the step changes: those of the removed vertex's neighbours,
    // and of the moved point.
    std::uint32_t changed[3];
    std::uint32_t joint = 0;
    const bool moved_point = kind_[v] == kPair;
    if (!moved_point) {
      const std::uint32_t l = prev_[v], r = next_[v];
      unlink(v);
      moved(l);
      joint = l;
      changed[0] = l, changed[1] = r, changed[2] = r;
    } else {
      const std::uint32_t b = back_[v];
      const std::uint32_t before = mode_ == ModificationMode::Grow ? prev_[b] : prev_[v];
      const Point p = point_[v];
      unlink(b);
      pts_[v] = p;
      moved(before);
      moved(v);
      joint = v;
      changed[0] = prev_[v], changed[1] = v, changed[2] = next_[v];
    }
    for (std::uint32_t c : changed) turn_[c] = kUnknown;
    sum_ += delta.sum;
    abs_sum_ += delta.abs_sum;
    // The candidate at v reads the vertices from two before v to one after
    // it in Grow (its corner and, for a convex pair, the corner before), from
    // one before to two after in Shrink. A ConvexConvex step moves the joint
    // and links it to the vertex after it: the candidates from one before the
    // joint to two after it read what changed in Grow, from two before to one
    // after in Shrink. The other steps move no point and only link the joint
    // to the vertex after it, which the candidates from the joint to two
    // after it read in Grow, from one before to one after in Shrink. Of
    // those, a candidate whose corner did not change and is no convex corner
    // reads nothing that changed, and stays.
    std::uint32_t w = moved_point ? prev_[joint] : joint;
    if (mode_ == ModificationMode::Shrink) w = prev_[w];
    const std::size_t count = std::min<std::size_t>(moved_point ? 4 : 3, alive_);
    for (std::size_t k = 0; k < count; ++k, w = next_[w]) {
      const bool own_changed = w == changed[0] || w == changed[1] || w == changed[2];
      if (own_changed || turn_[w] == static_cast<std::uint8_t>(Turn::Convex)) refresh(w);
    }
  }

  // The candidate with its corners as positions in the working list.
  SimplificationCandidate positions_of(SimplificationCandidate cand) const {
    std::vector<std::size_t> position(pts_.size(), 0);
    std::uint32_t v = first_;
    for (std::size_t k = 0; k < alive_; ++k, v = next_[v]) position[v] = k;
    auto at = [&](const Corner& c) { return Corner{position[c.a], position[c.b], position[c.c]}; };
    cand.first = at(cand.first);
    if (cand.kind == SimplificationCandidate::Kind::ConvexConvex) cand.second = at(cand.second);
    return cand;
  }

  std::vector<Point> working_list() const {
    std::vector<Point> out;
    out.reserve(alive_);
    std::uint32_t v = first_;
    for (std::size_t k = 0; k < alive_; ++k, v = next_[v]) out.push_back(pts_[v]);
    return out;
  }

  ModificationMode mode_;
  float bound_;
  float a0_;
  std::size_t n0_;
  std::vector<Point> pts_;  // by first position; a replacement point takes its slot
  std::vector<std::uint32_t> next_, prev_;
  const std::uint32_t* back_ = nullptr;   // prev_ in Grow, next_ in Shrink
  const std::uint32_t* ahead_ = nullptr;  // the other
  std::uint32_t first_ = 0;               // the vertex at position 0
  std::size_t alive_ = 0;
  // By vertex: its corner's Turn (or kUnknown), the kind of its candidate
  // and, for a pair, the replacement point.
  std::vector<std::uint8_t> turn_;
  std::vector<std::uint8_t> kind_;
  std::vector<Point> point_;
  // Every candidate's rank, in a heap that knows where each vertex sits.
  inner::RankHeap order_;
  std::vector<std::uint64_t> passed_;
  // By first position: the edge's box, and the index of the edges still in
  // the working list with a finite box (only those can cross a new edge).
  std::vector<inner::RingBox> box_;
  inner::RingBoxes edges_;
  double sum_ = 0.0;      // doubled signed area, double precision
  double abs_sum_ = 0.0;  // sum of the absolute shoelace terms
  std::vector<Point> scratch_;
};

// The polygon of the simplification's last working list, with its info line.
SimplePolygon simplified_result(std::vector<Point> w, std::size_t n0, float a0, bool measured = true) {
  SimplePolygon out = value_or_fatal(inner::new_simple_polygon(std::move(w), measured));
  if (out.points.size() < n0) {
    COLLISION_LOG(LogLevel::Info, kShapeModificationLogTarget,
                  "[PS] simplified from {} to {} edges with {:.3f}% area difference", n0, out.points.size(),
                  (out.area - a0) / a0 * 100.0f);
  } else {
    COLLISION_LOG(LogLevel::Info, kShapeModificationLogTarget,
                  "[PS] no simplification possible within area change constraints");
  }
  return out;
}

}  // namespace

namespace inner {

std::vector<const SimplificationCandidate*> order_candidates(std::span<const SimplificationCandidate> candidates,
                                                             std::span<const Point> pts) {
  StepBuffers buf;
  order_into(candidates, pts, buf);
  return std::move(buf.order);
}

std::vector<SimplificationCandidate> gather_candidates(std::span<const Point> pts, ModificationMode mode) {
  StepBuffers buf;
  gather_into(pts, mode, buf);
  return std::move(buf.candidates);
}

std::vector<Point> execute_candidate(const SimplificationCandidate& cand, std::span<const Point> pts) {
  std::vector<Point> out(pts.begin(), pts.end());
  auto at = [&](std::size_t k) { return out.begin() + static_cast<std::ptrdiff_t>(k); };
  switch (cand.kind) {
    case SimplificationCandidate::Kind::Concave:
    case SimplificationCandidate::Kind::Collinear:
      out.erase(at(cand.first.b));
      break;
    case SimplificationCandidate::Kind::ConvexConvex: {
      auto p = replacement_point(cand.first, cand.second, pts);
      if (!p) fatal("invalid candidate cannot be executed");
      std::size_t b = cand.first.b;
      std::size_t c = cand.first.c;
      out.erase(at(b));
      if (b < c) --c;
      out.erase(at(c));
      out.insert(at(c), *p);
      break;
    }
  }
  return out;
}

float points_signed_area(std::span<const Point> pts) {
  std::size_t n = pts.size();
  float sum = 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    const Point& a = pts[k];
    const Point& b = pts[(k + 1) % n];
    sum += (a.x - b.x) * (a.y + b.y);
  }
  return 0.5f * sum;
}

SimplePolygon simplify_polygon_stepwise(const SimplePolygon& poly, ModificationMode mode, float max_area_change) {
  const std::size_t n0 = poly.points.size();
  const float a0 = poly.area;
  std::vector<Point> w = poly.points;
  std::size_t steps = 0;
  StepBuffers buf;
  while (steps < n0 && w.size() >= 4) {
    gather_into(w, mode, buf);
    order_into(buf.candidates, w, buf);
    bool taken = false;
    for (const SimplificationCandidate* cand : buf.order) {
      if (!candidate_is_valid(*cand, w)) continue;
      std::vector<Point> next = execute_candidate(*cand, w);
      float r = std::fabs(points_signed_area(next) - a0) / a0;
      if (r <= max_area_change) {
        w = std::move(next);
        ++steps;
        taken = true;
        COLLISION_LOG(LogLevel::Debug, kShapeModificationLogTarget,
                      "[PS] executed {} simplification causing {:.2f}% area change", candidate_debug(*cand),
                      r * 100.0f);
      }
      break;
    }
    if (!taken) break;
  }
  return simplified_result(std::move(w), n0, a0);
}

SimplePolygon simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change,
                               bool measured) {
  if (poly.points.size() < 4) return simplified_result(poly.points, poly.points.size(), poly.area, measured);
  GreedySimplification run(poly, mode, max_area_change);
  return simplified_result(run.run(), poly.points.size(), poly.area, measured);
}

namespace {

Result<SimplePolygon> offset_ring(const SimplePolygon& poly, ModificationMode mode, float distance, bool measured,
                                  bool fill) {
  const double signed_distance =
      mode == ModificationMode::Grow ? static_cast<double>(distance) : -static_cast<double>(distance);
  kernel::Ring ring = counter_clockwise_ring(poly.points);
  // Growing, the narrow pockets are filled first: the same offset, and the
  // overlay no longer meets the flanks' offsets crossing each other.
  if (fill && mode == ModificationMode::Grow) ring = fill_narrow_pockets(ring, signed_distance);
  ring.push_back(ring.front());
  std::vector<kernel::Polygon> result = kernel::overlay_offset_round(std::span<const kernel::Ring>(&ring, 1),
                                                                     signed_distance);
  if (result.empty()) return input_error("Offset resulted in an empty polygon");
  if (result.size() > 1)
    COLLISION_LOG(LogLevel::Warn, kShapeModificationLogTarget,
                  "Offset resulted in multiple polygons, taking the first one.");
  // Holes are dropped: a collision shape is one outline.
  std::vector<Point> points;
  points.reserve(result.front().outer.size());
  for (const kernel::P& p : result.front().outer)
    points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  return inner::simple_polygon_from_points(points, measured);
}

}  // namespace

Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance, bool measured) {
  return offset_ring(poly, mode, distance, measured, true);
}

Result<SimplePolygon> offset_polygon_unfilled(const SimplePolygon& poly, ModificationMode mode, float distance) {
  return offset_ring(poly, mode, distance, true, false);
}

}  // namespace inner

Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance) {
  return guard_invariants([&] { return inner::offset_polygon(poly, mode, distance); });
}

Result<SimplePolygon> simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change) {
  return guard_invariants([&] { return inner::simplify_polygon(poly, mode, max_area_change); });
}

}  // namespace torvane::collision
