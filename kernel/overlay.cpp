#include "kernel/overlay.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

#include <clipper.hpp>

namespace torvane::kernel {

// Named, as a member of NearDifference's state.
namespace overlay_grid {

// A box on the grid.
struct GridBox {
  ClipperLib::cInt x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GridBox grown(ClipperLib::cInt d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
};

}  // namespace overlay_grid

namespace {

namespace cl = ClipperLib;
using overlay_grid::GridBox;

constexpr double max_coordinate = 4.0e18;  // below Clipper's 0x3FFFFFFFFFFFFFFF

// std::llround for |v| < 4e18 (half away from zero) without the library
// call: the fraction left by truncating is exact below 2^53, and above it v
// is a whole number already.
cl::cInt round_to_grid(double v) {
  const auto t = static_cast<cl::cInt>(v);
  const double f = v - static_cast<double>(t);
  // Without branches: the fraction of a coordinate is as good as random,
  // and a branch on it missed every other time.
  return t + static_cast<cl::cInt>(f >= 0.5) - static_cast<cl::cInt>(f <= -0.5);
}

// A ring on the integer grid, without its closing point, in its own sense,
// into `path` (empty when fewer than three points are left).
void to_grid_into(std::span<const P> ring, cl::Path& path) {
  path.clear();
  path.reserve(ring.size());
  // The last point kept, held here rather than read back from the path.
  cl::IntPoint last;
  bool any = false;
  for (const P& p : ring) {
    const double x = p.x * overlay_scale;
    const double y = p.y * overlay_scale;
    // Clipper refuses coordinates beyond its range; such points (and points
    // that are not numbers) are left out.
    if (!(std::abs(x) < max_coordinate) || !(std::abs(y) < max_coordinate)) continue;
    const cl::IntPoint q(round_to_grid(x), round_to_grid(y));
    if (any && last == q) continue;
    path.push_back(q);
    last = q;
    any = true;
  }
  while (path.size() > 1 && path.front() == path.back()) path.pop_back();
  if (path.size() < 3) path.clear();
}

cl::Path to_grid_path(std::span<const P> ring) {
  cl::Path path;
  path.reserve(ring.size());
  to_grid_into(ring, path);
  return path;
}

// The same in the wanted sense.
void to_path_into(std::span<const P> ring, bool ccw, cl::Path& path) {
  to_grid_into(ring, path);
  if (!path.empty() && cl::Orientation(path) != ccw) cl::ReversePath(path);
}

// Outers counter-clockwise and holes clockwise, so that non-zero fill
// subtracts every hole however the caller gave it.
void add_polygons(cl::Clipper& c, std::span<const Polygon> polygons, cl::PolyType type) {
  // One path of the thread's for every ring: AddPath keeps its own edges.
  thread_local cl::Path path;
  for (const Polygon& poly : polygons) {
    to_path_into(poly.outer, true, path);
    if (path.empty()) continue;
    c.AddPath(path, type, true);
    for (const Ring& hole : poly.holes) {
      to_path_into(hole, false, path);
      if (!path.empty()) c.AddPath(path, type, true);
    }
  }
}

Ring to_ring(const cl::Path& path, bool ccw) {
  Ring ring;
  ring.reserve(path.size() + 1);
  for (const cl::IntPoint& q : path) {
    ring.push_back({static_cast<double>(q.X) / overlay_scale, static_cast<double>(q.Y) / overlay_scale});
  }
  if (cl::Orientation(path) != ccw) std::reverse(ring.begin(), ring.end());
  if (!ring.empty()) ring.push_back(ring.front());
  assert(ring.size() < 4 || (ring_signed_area(ring) > 0.0) == ccw);
  return ring;
}

// Each outer node becomes a polygon with its hole children; islands inside
// holes are outer nodes of their own, one level further down.
void collect(const cl::PolyNode& node, std::vector<Polygon>& out) {
  for (const cl::PolyNode* child : node.Childs) {
    if (child->IsHole()) continue;
    Polygon poly;
    poly.outer = to_ring(child->Contour, true);
    for (const cl::PolyNode* hole : child->Childs) {
      poly.holes.push_back(to_ring(hole->Contour, false));
    }
    out.push_back(std::move(poly));
    for (const cl::PolyNode* hole : child->Childs) collect(*hole, out);
  }
}

// The ring moved, outside `near`, as close to it as `outer` lets: an edge
// whose box meets `near` stays as it is, and every vertex of no such edge is
// clamped into `outer` (a box around `near`). Every other edge lies in an
// open half-plane beside `near`, and clamping into a larger box keeps a point
// in each such half-plane, so the edge sweeps only through that half-plane
// on its way: the ring's winding number about every point of `near` stays
// the same, while the far-away stretches collapse onto the sides of `outer`.
void trim_into(const cl::Path& path, const GridBox& near, const GridBox& outer, cl::Path& out) {
  const std::size_t n = path.size();
  out.clear();
  if (n == 0) return;
  auto edge_meets = [&](const cl::IntPoint& a, const cl::IntPoint& b) {
    return std::min(a.X, b.X) <= near.x1 && std::max(a.X, b.X) >= near.x0 && std::min(a.Y, b.Y) <= near.y1 &&
           std::max(a.Y, b.Y) >= near.y0;
  };
  auto on_one_side = [&](const cl::IntPoint& a, const cl::IntPoint& b, const cl::IntPoint& c) {
    return (a.X == b.X && b.X == c.X && (a.X == outer.x0 || a.X == outer.x1)) ||
           (a.Y == b.Y && b.Y == c.Y && (a.Y == outer.y0 || a.Y == outer.y1));
  };
  // Whether the edge into vertex i (from i - 1) meets `near`, carried along.
  const bool last_meets = edge_meets(path[n - 1], path[0]);
  bool in_meets = last_meets;
  for (std::size_t i = 0; i < n; ++i) {
    const bool out_meets = i + 1 < n ? edge_meets(path[i], path[i + 1]) : last_meets;
    cl::IntPoint q = path[i];
    if (!out_meets && !in_meets) q = {std::clamp(q.X, outer.x0, outer.x1), std::clamp(q.Y, outer.y0, outer.y1)};
    in_meets = out_meets;
    if (!out.empty() && out.back() == q) continue;
    // A point between two others on one side of `outer` adds nothing.
    if (out.size() >= 2 && on_one_side(out[out.size() - 2], out.back(), q)) {
      out.back() = q;
      continue;
    }
    out.push_back(q);
  }
  while (out.size() > 1 && out.front() == out.back()) out.pop_back();
  if (out.size() < 3) out.clear();
}

std::vector<Polygon> run(cl::Clipper& c, cl::ClipType op) {
  cl::PolyTree tree;
  std::vector<Polygon> out;
  try {
    if (!c.Execute(op, tree, cl::pftNonZero, cl::pftNonZero)) return out;
  } catch (...) {
    return out;  // Clipper's own range or internal errors: no result
  }
  collect(tree, out);
  return out;
}

// An overlay engine of the thread's, cleared: its lists keep their room
// between the thousands of small overlays a placement run makes. No overlay
// runs inside another, so one engine a thread serves them all.
cl::Clipper& cleared_clipper() {
  thread_local cl::Clipper c;
  c.Clear();
  return c;
}

}  // namespace

std::vector<Polygon> overlay_union(std::span<const Polygon> polygons) {
  cl::Clipper& c = cleared_clipper();
  add_polygons(c, polygons, cl::ptSubject);
  return run(c, cl::ctUnion);
}

std::vector<Polygon> overlay_difference(std::span<const Polygon> subject,
                                        std::span<const Polygon> clip) {
  cl::Clipper& c = cleared_clipper();
  add_polygons(c, subject, cl::ptSubject);
  add_polygons(c, clip, cl::ptClip);
  return run(c, cl::ctDifference);
}

struct NearDifference::State {
  using GridBox = overlay_grid::GridBox;
  explicit State(bool sense) : in_sense(sense) {}
  bool in_sense;
  // The subject's rings on the grid, the first subject_count of them, held
  // until the first clip ring (or the result) fixes the subject's box.
  std::vector<cl::Path> subject;
  std::size_t subject_count = 0;
  bool started = false;
  std::optional<GridBox> box;
  GridBox near, outer;
  cl::Clipper clipper;  // cleared for each subject
  cl::Path grid, trimmed;

  cl::Path& next_subject_path() {
    if (subject_count == subject.size()) subject.emplace_back();
    return subject[subject_count];
  }
  void start() {
    if (started) return;
    started = true;
    for (std::size_t k = 0; k < subject_count; ++k)
      for (const cl::IntPoint& q : subject[k]) {
        if (!box) box = GridBox{q.X, q.Y, q.X, q.Y};
        box->x0 = std::min(box->x0, q.X);
        box->y0 = std::min(box->y0, q.Y);
        box->x1 = std::max(box->x1, q.X);
        box->y1 = std::max(box->y1, q.Y);
      }
    if (!box) return;
    clipper.Clear();
    for (std::size_t k = 0; k < subject_count; ++k) clipper.AddPath(subject[k], cl::ptSubject, true);
    // A thousandth of a millimetre around the subject's box: every point the
    // result can have lies well inside.
    constexpr cl::cInt margin = 100;
    near = box->grown(margin);
    outer = near.grown(margin);
  }
  // Each ring is turned its own way round first, as a whole: the winding it
  // adds is then the one the untrimmed ring adds.
  bool add_clip(std::span<const P> ring, bool ccw) {
    start();
    if (!box) return false;
    if (in_sense)
      to_grid_into(ring, grid);
    else
      to_path_into(ring, ccw, grid);
    if (grid.empty()) return false;
    trim_into(grid, near, outer, trimmed);
    if (!trimmed.empty()) clipper.AddPath(trimmed, cl::ptClip, true);
    return true;
  }
};

NearDifference::NearDifference(bool in_sense) : state_(std::make_unique<State>(in_sense)) {}

NearDifference::~NearDifference() = default;

void NearDifference::add_subject(const Polygon& polygon) {
  State& s = *state_;
  assert(!s.started);
  to_path_into(polygon.outer, true, s.next_subject_path());
  if (s.subject[s.subject_count].empty()) return;
  ++s.subject_count;
  for (const Ring& hole : polygon.holes) {
    to_path_into(hole, false, s.next_subject_path());
    if (!s.subject[s.subject_count].empty()) ++s.subject_count;
  }
}

bool NearDifference::add_clip_outer(std::span<const P> ring) { return state_->add_clip(ring, true); }

void NearDifference::add_clip_hole(std::span<const P> ring) { state_->add_clip(ring, false); }

void NearDifference::add_clip(const Polygon& polygon) {
  if (!add_clip_outer(polygon.outer)) return;
  for (const Ring& hole : polygon.holes) add_clip_hole(hole);
}

std::vector<Polygon> NearDifference::result() {
  State& s = *state_;
  s.start();
  std::vector<Polygon> out;
  if (s.box) out = run(s.clipper, cl::ctDifference);
  s.subject_count = 0;
  s.started = false;
  s.box.reset();
  s.clipper.Clear();
  return out;
}

namespace {

std::vector<Polygon> difference_near(std::span<const Polygon> subject, std::span<const Polygon> clip,
                                     bool in_sense) {
  NearDifference d(in_sense);
  for (const Polygon& poly : subject) d.add_subject(poly);
  for (const Polygon& poly : clip) d.add_clip(poly);
  return d.result();
}

}  // namespace

std::vector<Polygon> overlay_difference_near(std::span<const Polygon> subject, std::span<const Polygon> clip) {
  return difference_near(subject, clip, false);
}

std::vector<Polygon> overlay_difference_near_in_sense(std::span<const Polygon> subject,
                                                      std::span<const Polygon> clip) {
  return difference_near(subject, clip, true);
}

bool ring_ccw_on_grid(std::span<const P> ring) {
  const cl::Path path = to_grid_path(ring);
  return path.empty() || cl::Orientation(path);
}

std::vector<Polygon> overlay_offset_round(std::span<const Ring> rings, double delta) {
  std::vector<Polygon> out;
  if (!std::isfinite(delta)) return out;
  const double scaled = delta * overlay_scale;
  if (!(std::abs(scaled) < max_coordinate)) return out;
  // Clipper steps a round join by acos(1 - tolerance / |delta|): this
  // tolerance makes the step 0.1 rad whatever the distance.
  cl::ClipperOffset offset(2.0, std::abs(scaled) * (1.0 - std::cos(0.05)));
  for (const Ring& ring : rings) {
    cl::Path path = to_grid_path(ring);
    if (!path.empty()) offset.AddPath(path, cl::jtRound, cl::etClosedPolygon);
  }
  cl::PolyTree tree;
  try {
    offset.Execute(tree, scaled);
  } catch (...) {
    return out;  // Clipper's own range or internal errors: no result
  }
  collect(tree, out);
  return out;
}

double ring_signed_area(std::span<const P> ring) {
  const std::size_t n = ring.size();
  if (n < 3) return 0.0;
  const P o = ring[0];
  double twice = 0.0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    twice += (ring[i].x - o.x) * (ring[i + 1].y - o.y) - (ring[i].y - o.y) * (ring[i + 1].x - o.x);
  }
  return 0.5 * twice;
}

double polygon_area(const Polygon& polygon) {
  double a = std::abs(ring_signed_area(polygon.outer));
  for (const Ring& h : polygon.holes) a -= std::abs(ring_signed_area(h));
  return a;
}

}  // namespace torvane::kernel
