#include "geometry/feature_check.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "kernel/box_index.hpp"
#include "kernel/intersect.hpp"

namespace torvane::geometry {

namespace {

using kernel::P;
using kernel::Pline;
using kernel::Rect;

// One shape of the pocket with what the clearance tests need of it, built once.
struct PocketShape {
  const Pline* pline = nullptr;
  std::vector<P> samples;        // flattened vertices
  kernel::BoxIndex segments;     // box of every segment, by segment index
  std::optional<Rect> extents;   // none below two vertices
};

PocketShape prepare_shape(const Pline& pl) {
  PocketShape shape;
  shape.pline = &pl;
  shape.samples = kernel::pline_points_within(pl, pocket_sample_deviation);
  const std::size_t segs = kernel::pline_segment_count(pl);
  std::vector<kernel::BoxEntry> boxes;
  boxes.reserve(segs);
  for (std::size_t i = 0; i < segs; ++i) {
    const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    boxes.push_back({kernel::segment_extents(pl.vertices[i], end), static_cast<std::uint32_t>(i)});
  }
  shape.segments = kernel::BoxIndex(boxes);
  shape.extents = kernel::pline_extents(pl);
  return shape;
}

// True when the distance from p to the nearest point of the shape is below the
// clearance. Only segments whose box reaches within the clearance of p can be
// that near, so the others are never measured.
bool point_too_close(P p, const PocketShape& shape) {
  const Pline& pl = *shape.pline;
  const std::size_t n = pl.vertices.size();
  if (n == 0) return false;
  if (n == 1) {
    const P d = p - kernel::vertex_point(pl.vertices[0]);
    return std::sqrt(d.x * d.x + d.y * d.y) < pocket_island_clearance;
  }
  const double c = pocket_island_clearance;
  const Rect around{{p.x - c, p.y - c}, {p.x + c, p.y + c}};
  const bool none_close = shape.segments.visit(around, [&](std::uint32_t i) {
    const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    const P q = kernel::closest_point_on_segment(pl.vertices[i], end, p);
    const P d = p - q;
    return !(std::sqrt(d.x * d.x + d.y * d.y) < c);
  });
  return !none_close;
}

// True when some sample point of `from` lies closer than the clearance to `to`.
bool samples_too_close(const PocketShape& from, const PocketShape& to) {
  for (const P& p : from.samples) {
    if (point_too_close(p, to)) return true;
  }
  return false;
}

bool inside_box(P p, const Rect& r) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

// Non-zero winding number of p about the shape; a point outside the shape's
// box has none, which spares walking every segment.
bool shape_holds(const PocketShape& shape, P p) {
  if (shape.extents && !inside_box(p, *shape.extents)) return false;
  return kernel::pline_winding_number(*shape.pline, p) != 0;
}

bool boxes_within_clearance(const PocketShape& a, const PocketShape& b) {
  if (!a.extents || !b.extents) return true;
  const double c = pocket_island_clearance;
  return !(a.extents->max.x + c < b.extents->min.x || b.extents->max.x + c < a.extents->min.x ||
           a.extents->max.y + c < b.extents->min.y || b.extents->max.y + c < a.extents->min.y);
}

bool crosses_itself(const Pline& pl) {
  if (pl.vertices.size() < 2) return false;
  const Pline cleaned = kernel::pline_remove_repeated(pl, pocket_position_tolerance);
  return kernel::pline_has_self_intersection(cleaned, pocket_position_tolerance);
}

// g and h touch: too close one way, else the other way, else they meet.
bool islands_touch(const PocketShape& g, const PocketShape& h) {
  // Shapes whose boxes stay more than the clearance apart can neither come
  // that close nor meet.
  if (!boxes_within_clearance(g, h)) return false;
  if (samples_too_close(g, h)) return true;
  if (samples_too_close(h, g)) return true;
  return kernel::plines_intersect(*g.pline, *h.pline, pocket_position_tolerance);
}

}  // namespace

std::optional<PocketShapeFault> check_pocket_shape(
    const Pline& outline, std::span<const std::reference_wrapper<const Pline>> islands) {
  if (crosses_itself(outline)) return PocketShapeFault::EdgeCrossesItself;
  for (const Pline& island : islands) {
    if (crosses_itself(island)) return PocketShapeFault::EdgeCrossesItself;
  }
  if (islands.empty()) return std::nullopt;

  const PocketShape outer = prepare_shape(outline);
  std::vector<PocketShape> shapes;
  shapes.reserve(islands.size());
  for (const Pline& island : islands) shapes.push_back(prepare_shape(island));

  for (std::size_t gi = 0; gi < shapes.size(); ++gi) {
    const PocketShape& g = shapes[gi];
    if (g.pline->vertices.empty()) continue;
    const P first = kernel::vertex_point(g.pline->vertices[0]);
    if (kernel::pline_winding_number(outline, first) == 0) return PocketShapeFault::IslandsTouch;
    if (kernel::plines_intersect(*g.pline, outline, pocket_position_tolerance)) {
      return PocketShapeFault::IslandsTouch;
    }
    if (samples_too_close(g, outer)) return PocketShapeFault::IslandsTouch;
    if (samples_too_close(outer, g)) return PocketShapeFault::IslandsTouch;
    for (std::size_t hi = gi + 1; hi < shapes.size(); ++hi) {
      const PocketShape& h = shapes[hi];
      if (!h.pline->vertices.empty() &&
          shape_holds(g, kernel::vertex_point(h.pline->vertices[0]))) {
        return PocketShapeFault::IslandsTouch;
      }
      if (shape_holds(h, first) || islands_touch(g, h)) return PocketShapeFault::IslandsTouch;
    }
  }
  return std::nullopt;
}

std::optional<PocketShapeFault> check_pocket_shape(const Pline& outline,
                                                   std::span<const Contour> islands) {
  std::vector<std::reference_wrapper<const Pline>> plines;
  plines.reserve(islands.size());
  for (const Contour& island : islands) plines.emplace_back(island.pline);
  return check_pocket_shape(outline, plines);
}

std::optional<kernel::CenterRadius> pline_as_circle(const Pline& pl) {
  const std::size_t n = pl.vertices.size();
  if (!pl.closed || n < 2) return std::nullopt;
  std::optional<kernel::CenterRadius> first;
  for (std::size_t i = 0; i < n; ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    const P end = kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]);
    if (kernel::bulge_is_straight(v.bulge)) return std::nullopt;
    const P chord = end - kernel::vertex_point(v);
    if (!(chord.x * chord.x + chord.y * chord.y > 1e-10)) return std::nullopt;
    const kernel::CenterRadius arc = kernel::arc_center_radius(v, end);
    if (!first) first = arc;
    const P d = arc.center - first->center;
    // Written so that a value that is not a number fails.
    if (!(d.x * d.x + d.y * d.y <= 1e-10)) return std::nullopt;
    if (!(std::fabs(arc.radius - first->radius) <= 1e-5)) return std::nullopt;
  }
  return first;
}

std::string_view pocket_fault_reason(PocketShapeFault fault) {
  switch (fault) {
    case PocketShapeFault::EdgeCrossesItself:
      return "an edge on it crosses itself";
    case PocketShapeFault::IslandsTouch:
      break;
  }
  return "its islands touch each other or its edge, or stick out past it";
}

std::string pocket_left_out_message(std::string_view layer, PocketShapeFault fault) {
  return fmt::format("A pocket on layer {} was left out: {}. Fix it in CAD and import again.",
                     layer, pocket_fault_reason(fault));
}

std::string pocket_skipped_message(std::string_view pocket) {
  return fmt::format(
      "{} has islands that touch each other or its edge, or an edge that crosses itself, so "
      "Torvane left it out. Fix it in CAD and import again.",
      pocket);
}

}  // namespace torvane::geometry
