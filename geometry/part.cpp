/*
 * Builds parts with their derived box and area, tells whether a part may be placed, and finds the
 * bevel of a side. The builder measures the contours before moving them into the part, an order
 * that must stay.
 */
#include "geometry/part.hpp"

#include <cmath>
#include <utility>

namespace torvane::geometry {

Part new_part_with_issues(base::Uuid id, std::string name, PartSource source, Contour outer,
                          std::vector<Contour> holes, std::vector<Issue> issues) {
  Part part;
  part.id = id;
  part.name = std::move(name);
  part.source = std::move(source);
  part.bbox = kernel::pline_extents(outer.pline).value_or(kernel::Rect{});
  double holes_area = -0.0;
  for (const Contour& hole : holes) holes_area += std::fabs(kernel::pline_signed_area(hole.pline));
  // Signed areas depend on a loop's direction, so magnitudes are used: an outline of 100 and a
  // hole of -20 give 80.
  part.area_mm2 = std::fabs(kernel::pline_signed_area(outer.pline)) - holes_area;
  part.outer = std::move(outer);
  part.holes = std::move(holes);
  for (Issue& issue : issues) issue.part_id = id;
  part.issues = std::move(issues);
  return part;
}

bool part_is_placeable(const Part& part) {
  for (const Issue& issue : part.issues) {
    if (issue.code == IssueCode::OpenContour) return false;
  }
  return true;
}

std::optional<Bevel> bevel_for_segment(const Part& part, std::uint32_t contour,
                                       std::optional<std::uint32_t> segment) {
  if (segment) {
    for (const EdgeBevel& edge : part.bevels) {
      if (edge.contour == contour && edge.segment == segment) return edge.bevel;
    }
  }
  // With a whole-contour entry and one for segment 2, side 2 returns above and side 3 ends up
  // here.
  for (const EdgeBevel& edge : part.bevels) {
    if (edge.contour == contour && !edge.segment) return edge.bevel;
  }
  return std::nullopt;
}

}  // namespace torvane::geometry
