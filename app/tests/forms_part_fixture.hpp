// A plate of 100 x 50 mm with its box from (10, 20) to (110, 70) and at most
// one hole, and its PartInfo filled the way the page's part answers fill it
// from the flat point lists (the outline, the holes and their diameters).
#pragma once

#include <optional>

#include "app/forms/flat_points.hpp"
#include "app/forms/part_forms.hpp"
#include "base/uuid.hpp"
#include "geometry/part.hpp"

namespace torvane::app::forms::fixture {

// A round hole about (40, 45) (30, 25 from the box's lower-left corner) drawn
// as two clockwise half-circle arcs.
inline kernel::Pline round_hole(double radius) {
  return kernel::Pline{{{40 - radius, 45, -1}, {40 + radius, 45, -1}}, true};
}

inline geometry::Part plate_with_hole(std::optional<kernel::Pline> hole) {
  geometry::Part part;
  part.id = *base::read_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  part.name = "Plate";
  part.source.file_name = "plate.dxf";
  part.source.units_detected = geometry::Units::mm;
  part.outer = {1, kernel::Pline{{{10, 20, 0}, {110, 20, 0}, {110, 70, 0}, {10, 70, 0}}, true},
                geometry::ContourRole::Outer};
  part.bbox = {{10, 20}, {110, 70}};
  part.area_mm2 = 5000;
  if (hole) {
    part.holes.push_back({7, *hole, geometry::ContourRole::Hole});
  }
  return part;
}

inline PartInfo plate_info(const geometry::Part& part) {
  const kernel::P centre{(part.bbox.min.x + part.bbox.max.x) / 2, (part.bbox.min.y + part.bbox.max.y) / 2};
  PartInfo info;
  info.id = part.id;
  info.name = part.name;
  info.file_name = part.source.file_name;
  info.units_detected = part.source.units_detected;
  info.w_mm = part.bbox.max.x - part.bbox.min.x;
  info.h_mm = part.bbox.max.y - part.bbox.min.y;
  info.area_mm2 = part.area_mm2;
  info.hole_count = part.holes.size();
  info.outline = flat_points_around(centre, part.outer.pline);
  info.outer_id = part.outer.id;
  for (const geometry::Contour& h : part.holes) {
    info.holes.push_back(flat_points_around(centre, h.pline));
    info.hole_ids.push_back(h.id);
    info.hole_diameters.push_back(circle_diameter(h.pline));
  }
  return info;
}

}  // namespace torvane::app::forms::fixture
