#include "collision/shape_modification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "collision/log.hpp"
#include "collision/raw_points.hpp"
#include "kernel/overlay.hpp"
#include "kernel/predicates.hpp"

namespace torvane::collision {
namespace {

using Change = torvane::expected<float, InvalidCandidate>;

enum class Turn { Concave, Collinear, Convex };

Turn corner_turn(const Corner& k, std::span<const Point> pts) {
  const Point& pa = pts[k.a];
  const Point& pb = pts[k.b];
  const Point& pc = pts[k.c];
  float cross = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
  if (std::isnan(cross)) fatal("cross product is NaN");
  if (cross < 0.0f) return Turn::Concave;
  if (cross == 0.0f) return Turn::Collinear;
  return Turn::Convex;
}

float triangle_area(Point pa, Point pb, Point pc) {
  return std::fabs((pa.y * pc.x + pb.x * pc.y + pa.x * pb.y - pa.x * pc.y - pa.y * pb.x - pb.y * pc.x) * 0.5f);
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

// The ring counter-clockwise by the exact sign at its lowest, then leftmost vertex.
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
  ring.push_back(ring.front());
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
  if (second.a != first.b || second.b != first.c)
    fatal(fmt::format("non-consecutive corners {},{}", corner_debug(first), corner_debug(second)));
  Point a = pts[first.a], b = pts[first.b], c = pts[first.c], d = pts[second.c];
  value_or_fatal(new_edge(a, b));
  value_or_fatal(new_edge(d, c));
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

Change candidate_area_change(const SimplificationCandidate& cand, std::span<const Point> pts) {
  switch (cand.kind) {
    case SimplificationCandidate::Kind::Concave:
      return triangle_area(pts[cand.first.a], pts[cand.first.b], pts[cand.first.c]);
    case SimplificationCandidate::Kind::Collinear:
      return 0.0f;
    case SimplificationCandidate::Kind::ConvexConvex: {
      auto p = replacement_point(cand.first, cand.second, pts);
      if (!p) return torvane::unexpected<InvalidCandidate>(p.error());
      return triangle_area(pts[cand.first.b], *p, pts[cand.first.c]);
    }
  }
  return 0.0f;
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

SimplePolygon simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change) {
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
  SimplePolygon out = value_or_fatal(inner::new_simple_polygon(std::move(w)));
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

Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance) {
  const double signed_distance =
      mode == ModificationMode::Grow ? static_cast<double>(distance) : -static_cast<double>(distance);
  const kernel::Ring ring = counter_clockwise_ring(poly.points);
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
  return inner::simple_polygon_from_points(points);
}

}  // namespace inner

Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance) {
  return guard_invariants([&] { return inner::offset_polygon(poly, mode, distance); });
}

Result<SimplePolygon> simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change) {
  return guard_invariants([&] { return inner::simplify_polygon(poly, mode, max_area_change); });
}

}  // namespace torvane::collision
