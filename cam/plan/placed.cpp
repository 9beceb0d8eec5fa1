/*
 * Moves each copy's drawn contours into sheet coordinates and builds the lookups read from them.
 * One function does the geometry for a single copy; the sheet-wide one runs it per copy in order,
 * so an index into its result is also an index into the copies. The obstacle boxes hold pointers
 * into that result, which must therefore stay alive and unchanged as long as they are in use.
 */
#include "cam/plan/placed.hpp"

#include "geometry/place.hpp"

namespace torvane::cam {

std::vector<PlacedContour> placed_contours_of_copy(const PlacedPart& copy) {
  std::vector<PlacedContour> out;
  // A copy without a part yields an empty list, not a missing one, which keeps the sheet's indices
  // aligned.
  if (!copy.part) return out;
  const geometry::Part& part = *copy.part;
  const kernel::P c = geometry::part_reference_point(part);
  for (const geometry::Contour& k : geometry::part_contours_iter(part)) {
    PlacedContour p;
    p.pline = geometry::place_polyline(copy.placement, c, k.pline);
    const kernel::P at{copy.placement.x_mm, copy.placement.y_mm};
    // A contour without extents gets a zero-size box at the copy's own position.
    p.extents = kernel::pline_extents(p.pline).value_or(kernel::Rect{at, at});
    p.contour_id = k.id;
    p.role = k.role;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::vector<PlacedContour>> placed_contours_of_sheet(std::span<const PlacedPart> copies) {
  std::vector<std::vector<PlacedContour>> out;
  out.reserve(copies.size());
  for (const PlacedPart& c : copies) out.push_back(placed_contours_of_copy(c));
  return out;
}

std::vector<ContourBox> contour_boxes_of_sheet(const std::vector<std::vector<PlacedContour>>& placed) {
  std::vector<ContourBox> out;
  // By reference, since the address of each element is kept.
  for (const auto& copy : placed)
    for (const PlacedContour& k : copy) out.push_back(ContourBox{&k.pline, k.extents});
  return out;
}

std::map<base::Uuid, std::size_t> copy_index_by_id(std::span<const PlacedPart> copies) {
  std::map<base::Uuid, std::size_t> out;
  for (std::size_t i = 0; i < copies.size(); ++i) out[copies[i].instance_id] = i;
  return out;
}

std::map<ContourKey, kernel::P> start_points_by_contour(std::span<const core::StartPoint> starts) {
  std::map<ContourKey, kernel::P> out;
  for (const core::StartPoint& s : starts) out[{s.part_id, s.contour_id}] = s.at;
  return out;
}

std::map<ContourKey, std::vector<kernel::P>> contour_points_by_key(std::span<const PlacedPart> copies) {
  std::map<ContourKey, std::vector<kernel::P>> out;
  for (const PlacedPart& c : copies)
    for (const PlacedContour& k : placed_contours_of_copy(c)) {
      std::vector<kernel::P> pts;
      for (const kernel::PlineVertex& v : k.pline.vertices) pts.push_back(kernel::vertex_point(v));
      out[{c.instance_id, k.contour_id}] = std::move(pts);
    }
  return out;
}

}  // namespace torvane::cam
