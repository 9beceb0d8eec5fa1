/*
 * Samples the placed copies as flat shapes at a common set of heights, and carries bevels and
 * bevel issues from parts over to their placed copies. The heights are gathered from all copies
 * first and only then is each copy cut at each of them, so `slices[l]` can be compared across
 * copies at `levels[l]`. Mirroring is undone on the way into the part's data: shapes flip the
 * height, contours flip the segment index and turn the bevel over.
 */
#include "cam/mill/depth_slices.hpp"

#include <algorithm>
#include <cmath>

#include "base/order.hpp"
#include "geometry/bevel.hpp"
#include "geometry/mirror.hpp"
#include "geometry/place.hpp"
#include "geometry/side_offset.hpp"

namespace torvane::cam {

namespace {

constexpr double level_merge_mm = 0.01;

}  // namespace

DepthSlices sheet_depth_slices(std::span<const PlacedPart> copies, double thickness_mm) {
  const double t = thickness_mm;
  std::vector<double> raw{0.0, t};
  for (const PlacedPart& copy : copies) {
    if (!copy.part) continue;
    for (const geometry::EdgeBevel& eb : copy.part->bevels) {
      const geometry::BevelProfile faces = geometry::bevel_profile(eb.bevel, t);
      for (const auto& band : {faces.top, faces.bottom}) {
        if (!band) continue;
        raw.push_back(band->depth_mm);
        // A mirrored copy is read at T - level, so both heights are needed to meet the change
        // whichever way up the copy lies.
        raw.push_back(t - band->depth_mm);
      }
    }
  }
  // The negated test drops a NaN as well as heights outside the sheet; a NaN or negative thickness
  // leaves no levels.
  std::erase_if(raw, [t](double v) { return !(v >= 0.0 && v <= t); });
  std::stable_sort(raw.begin(), raw.end(), base::TotalLess{});
  std::vector<double> kept;
  for (const double v : raw) {
    // Compared with the last height kept, not the last one read: 0, 0.008 and 0.016 give 0 and
    // 0.016.
    if (kept.empty() || !(std::fabs(v - kept.back()) <= level_merge_mm)) kept.push_back(v);
  }
  DepthSlices out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out.levels.push_back(kept[i]);
    if (i + 1 == kept.size()) break;
    const double g = kept[i + 1] - kept[i];
    // With T = 10 and one band 3 deep, 0, 3, 7 and 10 are kept, and the first gap adds 0.75, 1.5
    // and 2.25, for 13 levels altogether.
    for (const double q : {0.25, 0.5, 0.75}) out.levels.push_back(kept[i] + q * g);
  }
  out.slices.resize(out.levels.size());
  for (std::size_t l = 0; l < out.levels.size(); ++l) {
    for (const PlacedPart& copy : copies) {
      if (!copy.part) continue;
      if (auto shape = copy_shape_at_depth(copy, t, out.levels[l])) out.slices[l].push_back(std::move(*shape));
    }
  }
  return out;
}

// `copy.part` must not be null; the slicing loop skips such copies before calling.
std::optional<DepthShape> copy_shape_at_depth(const PlacedPart& copy, double thickness_mm, double level) {
  const geometry::Part& part = *copy.part;
  const double z = copy.placement.mirrored ? thickness_mm - level : level;
  const kernel::P ref = geometry::part_reference_point(part);
  const auto outline = geometry::offset_contour_by_bevels(part, part.outer, thickness_mm, z);
  if (!outline) return std::nullopt;
  DepthShape shape;
  shape.outline = geometry::place_polyline(copy.placement, ref, *outline);
  const auto box = kernel::pline_extents(shape.outline);
  if (!box) return std::nullopt;
  shape.extents = *box;
  for (const geometry::Contour& hole : part.holes) {
    // A hole without an offset at this height is left out, while a missing outline drops the whole
    // shape.
    if (auto h = geometry::offset_contour_by_bevels(part, hole, thickness_mm, z)) {
      shape.holes.push_back(geometry::place_polyline(copy.placement, ref, *h));
    }
  }
  return shape;
}

std::vector<std::optional<geometry::Bevel>> segment_bevels_of_contour(const geometry::Part& part, bool mirrored,
                                                                      const PlacedContour& contour) {
  const std::size_t n = contour.pline.vertices.size();
  std::vector<std::optional<geometry::Bevel>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto segment = static_cast<std::uint32_t>(i);
    // With four segments, placed segments 0, 1, 2, 3 of a mirrored copy read the part's 2, 1, 0,
    // 3.
    const std::uint32_t own = mirrored ? geometry::mirrored_segment(segment, n) : segment;
    std::optional<geometry::Bevel> bevel = geometry::bevel_for_segment(part, contour.contour_id, own);
    if (bevel && mirrored) bevel = geometry::turned_over_bevel(*bevel);
    out.push_back(std::move(bevel));
  }
  return out;
}

void stamp_bevel_issues(std::span<const geometry::Issue> issues, const PlacedPart& copy,
                        const PlacedContour& contour, std::vector<geometry::Issue>& sheet_issues) {
  const kernel::P centre = 0.5 * (contour.extents.min + contour.extents.max);
  for (geometry::Issue issue : issues) {
    issue.part_id = copy.part->id;
    issue.instance_id = copy.instance_id;
    if (!issue.at) issue.at = centre;
    sheet_issues.push_back(std::move(issue));
  }
}

}  // namespace torvane::cam
