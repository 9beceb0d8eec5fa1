/*
 * Turns the bevel faces of a loop's sides into head settings and into the lines the torch follows.
 * The settings of one side and face come from the bevel table or, for a vertical cut, from the
 * plain cut width. Two batch functions collect them for one pass of a run or for the whole loop,
 * and offset_run_sides then moves each side by its own offset. Entry i of a run's settings must
 * belong to side (first + i) mod the side count, the pairing both run functions use.
 */
#include "cam/bevel/bevel_passes.hpp"

#include <cmath>

#include "cam/bevel/bevel_table.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/side_offset.hpp"

namespace torvane::cam {

namespace {

constexpr double pass_deg_rad = 0.017453292519943295;

geometry::Issue tight_arc_issue() {
  return {geometry::Severity::Error, geometry::IssueCode::Bevel,
          "An arc on this loop is too tight for its bevel in this plate. Make the bevel smaller or the arc larger.",
          std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

PassSettings pass_settings(const geometry::BevelProfile& faces, PassFace face, const BevelSetup& setup,
                           double cut_width_mm, double feed_mm_min) {
  const bool top = face == PassFace::Top && faces.top;
  const bool bottom = face == PassFace::Bottom && faces.bottom;
  if (!top && !bottom) return {0, 0, 0, cut_width_mm * 0.5, cut_width_mm, feed_mm_min};
  const geometry::BevelBand& band = top ? *faces.top : *faces.bottom;
  const double sign = top ? 1.0 : -1.0;
  // Distance from the pivot to the inner edge of the band: with pivot height 0, thickness 20 and
  // depth 5 it is 5 for the top band and 15 for the bottom one.
  const double reach = top ? setup.pivot_height_mm + band.depth_mm
                           : setup.pivot_height_mm + setup.thickness_mm - band.depth_mm;
  const core::BevelRow row = bevel_row_for_angle(setup.rows, band.angle_deg, cut_width_mm, feed_mm_min);
  const double a = band.angle_deg * pass_deg_rad;
  // The result may be negative: with a row of kerf 2 and offset 0 at 45 degrees, a top reach of 5
  // gives 1.414 - 5 = -3.586, and a bottom reach of 15 gives 16.414.
  const double offset = row.kerf_mm * 0.5 / std::cos(a) - std::tan(a) * reach * sign + row.offset_mm;
  return {band.angle_deg, row.tilt_deg, sign, offset, row.kerf_mm, row.feed_mm_min};
}

std::vector<PassSettings> pass_cuts_for_run(std::span<const BevelSide> sides, std::size_t first, std::size_t length,
                                            std::size_t pass, const BevelSetup& setup, double cut_width_mm,
                                            double feed_mm_min) {
  std::vector<PassSettings> out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The pass index isn't checked here, so each side of the run must have that many passes.
    const BevelSide& side = sides[(first + i) % sides.size()];
    out.push_back(pass_settings(side.faces, side.passes[pass], setup, cut_width_mm, feed_mm_min));
  }
  return out;
}

std::vector<PassSettings> pass_cuts_for_sides(std::span<const BevelSide> sides, const BevelSetup& setup,
                                              double cut_width_mm, double feed_mm_min) {
  std::vector<PassSettings> out;
  for (const BevelSide& side : sides) {
    for (const PassFace face : side.passes) out.push_back(pass_settings(side.faces, face, setup, cut_width_mm, feed_mm_min));
  }
  return out;
}

expected<std::vector<std::vector<PathPiece>>, geometry::Issue> offset_run_sides(
    std::span<const BevelSide> sides, std::size_t first, std::size_t length, std::span<const PassSettings> passes,
    core::CutDirection direction) {
  std::vector<std::vector<PathPiece>> out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const BevelSide& side = sides[(first + i) % sides.size()];
    const double d = direction == core::CutDirection::Conventional ? -passes[i].offset_mm : passes[i].offset_mm;
    const std::vector<double> distances(kernel::pline_segment_count(side.path), d);
    const auto moved = geometry::offset_pline_per_side(side.path, distances);
    // A side without segments has nothing to offset and fails the same way.
    if (!moved || distances.empty()) return unexpected(tight_arc_issue());
    std::vector<PathPiece> path = path_segments(*moved);
    if (path.empty()) return unexpected(tight_arc_issue());
    out.push_back(std::move(path));
  }
  return out;
}

std::vector<PathPiece> path_segments(const kernel::Pline& pl) {
  std::vector<PathPiece> out;
  const std::size_t n = kernel::pline_segment_count(pl);
  for (std::size_t i = 0; i < n; ++i) {
    // Skipped segments shift the later ones, so a piece's index need not match its vertex index.
    if (auto seg = next_pline_seg(pl, i)) out.push_back({*seg, kernel::vertex_point(pl.vertices[i])});
  }
  return out;
}

}  // namespace torvane::cam
