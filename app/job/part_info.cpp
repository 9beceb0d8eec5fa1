/*
 * Builds the page's copy of a part out of geometry::Part. part_edit_transform works out the centre
 * of the part's box first and hands that one point to every flattening call, so the outline,
 * holes, marks, features and sides share one origin and keep their positions relative to each
 * other. part_infos runs it once per part and keeps the order.
 */
#include "app/job/part_info.hpp"

#include <algorithm>

#include "app/forms/flat_points.hpp"
#include "geometry/bevel.hpp"

namespace torvane::app {

forms::PartInfo part_edit_transform(const geometry::Part& part) {
  // A box from 10 to 110 in x and 0 to 40 in y gives the centre (60, 20), a width of 100 and a
  // height of 40.
  const kernel::P centre{(part.bbox.min.x + part.bbox.max.x) / 2, (part.bbox.min.y + part.bbox.max.y) / 2};
  forms::PartInfo info;
  info.id = part.id;
  info.name = part.name;
  info.file_name = part.source.file_name;
  info.units_detected = part.source.units_detected;
  info.w_mm = part.bbox.max.x - part.bbox.min.x;
  info.h_mm = part.bbox.max.y - part.bbox.min.y;
  info.area_mm2 = part.area_mm2;
  info.hole_count = part.holes.size();
  // One issue of severity Error is enough to make the part not placeable; lesser issues are still
  // listed, and a part without issues passes.
  info.placeable = std::none_of(part.issues.begin(), part.issues.end(),
                                [](const geometry::Issue& i) { return i.severity == geometry::Severity::Error; });
  info.issues = part.issues;
  info.outline = forms::flat_points_around(centre, part.outer.pline);
  info.outer_id = part.outer.id;
  // The three hole lists grow together, so index i means the same hole in each of them.
  for (const auto& hole : part.holes) {
    info.holes.push_back(forms::flat_points_around(centre, hole.pline));
    info.hole_ids.push_back(hole.id);
    info.hole_diameters.push_back(forms::circle_diameter(hole.pline));
  }
  for (const auto& mark : part.marks) {
    info.mark_diameters.push_back(forms::circle_diameter(mark.pline));
    info.marks.push_back(forms::flat_points_around(centre, mark.pline, mark.pline.closed));
  }
  for (const auto& line : part.open_lines) info.open_lines.push_back(forms::flat_points_around(centre, line.pline));
  for (const auto& feature : part.features) {
    forms::FeatureInfo f;
    f.kind = feature.kind;
    f.layer = feature.layer;
    f.depth_mm = feature.depth_mm;
    f.outline = forms::flat_points_around(centre, feature.outline);
    f.closed = feature.outline.closed;
    for (const auto& island : feature.islands) f.islands.push_back(forms::flat_points_around(centre, island.pline));
    f.diameter_mm = forms::circle_diameter(feature.outline);
    info.features.push_back(std::move(f));
  }
  // Each side keeps its contour's id with its first index and count, which tie the flattened
  // points back to the contour they were cut from.
  for (const geometry::Contour& contour : geometry::part_contours_iter(part)) {
    for (const geometry::ContourSide& side : geometry::pline_sides(contour.pline)) {
      info.sides.push_back({contour.id, side.first, side.count,
                            forms::flat_points_around(centre, geometry::pline_side(contour.pline, side.first,
                                                                                   side.count))});
    }
  }
  info.bevels = part.bevels;
  return info;
}

std::vector<forms::PartInfo> part_infos(std::span<const geometry::Part> parts) {
  std::vector<forms::PartInfo> infos;
  infos.reserve(parts.size());
  for (const auto& part : parts) infos.push_back(part_edit_transform(part));
  return infos;
}

}  // namespace torvane::app
