#include "kernel/overlay.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <clipper.hpp>

namespace torvane::kernel {

namespace {

namespace cl = ClipperLib;

constexpr double max_coordinate = 4.0e18;  // below Clipper's 0x3FFFFFFFFFFFFFFF

// A ring on the integer grid, without its closing point, in its own sense.
cl::Path to_grid_path(const Ring& ring) {
  cl::Path path;
  path.reserve(ring.size());
  for (const P& p : ring) {
    const double x = p.x * overlay_scale;
    const double y = p.y * overlay_scale;
    // Clipper refuses coordinates beyond its range; such points (and points
    // that are not numbers) are left out.
    if (!(std::abs(x) < max_coordinate) || !(std::abs(y) < max_coordinate)) continue;
    const cl::IntPoint q(static_cast<cl::cInt>(std::llround(x)), static_cast<cl::cInt>(std::llround(y)));
    if (!path.empty() && path.back() == q) continue;
    path.push_back(q);
  }
  while (path.size() > 1 && path.front() == path.back()) path.pop_back();
  if (path.size() < 3) return {};
  return path;
}

// The same in the wanted sense.
cl::Path to_path(const Ring& ring, bool ccw) {
  cl::Path path = to_grid_path(ring);
  if (!path.empty() && cl::Orientation(path) != ccw) cl::ReversePath(path);
  return path;
}

// Outers counter-clockwise and holes clockwise, so that non-zero fill
// subtracts every hole however the caller gave it.
void add_polygons(cl::Clipper& c, std::span<const Polygon> polygons, cl::PolyType type) {
  for (const Polygon& poly : polygons) {
    cl::Path outer = to_path(poly.outer, true);
    if (outer.empty()) continue;
    c.AddPath(outer, type, true);
    for (const Ring& hole : poly.holes) {
      cl::Path h = to_path(hole, false);
      if (!h.empty()) c.AddPath(h, type, true);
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

}  // namespace

std::vector<Polygon> overlay_union(std::span<const Polygon> polygons) {
  cl::Clipper c;
  add_polygons(c, polygons, cl::ptSubject);
  return run(c, cl::ctUnion);
}

std::vector<Polygon> overlay_difference(std::span<const Polygon> subject,
                                        std::span<const Polygon> clip) {
  cl::Clipper c;
  add_polygons(c, subject, cl::ptSubject);
  add_polygons(c, clip, cl::ptClip);
  return run(c, cl::ctDifference);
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
