// A sheet's copies turned into sheet coordinates once, with the lookups the
// sheet planner's steps share: every placed contour, the obstacle boxes of
// the lead clearance, the copy index by id, the user starts by contour, and
// the vertex points of every placed contour for the milling set-up.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/offset/start.hpp"
#include "geometry/part.hpp"

namespace torvane::cam {

// One contour of one copy in sheet coordinates.
struct PlacedContour {
  kernel::Pline pline;
  kernel::Rect extents;
  std::uint32_t contour_id = 0;
  geometry::ContourRole role = geometry::ContourRole::Outer;
};

// The copy's contours placed about its part's bbox centre: the outline
// first, then the holes in order.
std::vector<PlacedContour> placed_contours_of_copy(const PlacedPart& copy);
std::vector<std::vector<PlacedContour>> placed_contours_of_sheet(std::span<const PlacedPart> copies);

// One box per placed contour, copies in order (the boxes point into `placed`).
std::vector<ContourBox> contour_boxes_of_sheet(const std::vector<std::vector<PlacedContour>>& placed);

using ContourKey = std::pair<base::Uuid, std::uint32_t>;

// Copy id -> index in `copies`; a later duplicate wins.
std::map<base::Uuid, std::size_t> copy_index_by_id(std::span<const PlacedPart> copies);

// (part id, contour id) -> the user's `at` (an offset from the bbox centre);
// a later duplicate wins.
std::map<ContourKey, kernel::P> start_points_by_contour(std::span<const core::StartPoint> starts);

// (copy id, contour id) -> the placed contour's vertex points in order.
std::map<ContourKey, std::vector<kernel::P>> contour_points_by_key(std::span<const PlacedPart> copies);

}  // namespace torvane::cam
