// The start of a part's outline worked out from the part alone (the first
// candidate of its kerf loop whose leads keep clear of the part's own
// contours), and the lead footprint: the points round the strip the kerf
// sweeps along the part's leads, which arranging keeps clear. Pure functions
// that share nothing, so one job per part may run on any thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cam/plan/plan_records.hpp"
#include "cam/offset/start.hpp"
#include "core/files/job_file.hpp"
#include "geometry/part.hpp"

namespace torvane::cam {

// The first candidate, in order, whose leads exist and clear the obstacles
// (clearance with `margin` at least `limit`).
std::optional<PlannedStart> first_clear_start(std::span<const StartCandidate> candidates,
                                              const kernel::Pline& loop,
                                              const kernel::Pline& cut_loop,
                                              const CutSettings& settings,
                                              const LeadObstacles& obstacles, double margin,
                                              double limit);

// The part's own contours, unplaced: the outline, then the holes in order,
// each with its polyline's box (the part's bbox when the polyline has none).
// The boxes point into `part`.
std::vector<ContourBox> contour_boxes_of_part(const geometry::Part& part);

// The automatic start of the part's outline in the part's own coordinates:
// none when the outline offset gives no loop or no candidate clears.
std::optional<PlannedStart> auto_start_for_part(const geometry::Part& part,
                                                const CutSettings& settings);

// The lead footprint in the part's own coordinates: for every 0.05 mm sample
// of the lead-in, then of the lead-out, the octagon touching the kerf circle
// round it, and last the point one cut width inside the outline from the
// start. `start` is a user's start on the outline (an offset from the bbox
// centre), used without a clearance test; without one the automatic start.
// Empty without settings or when no start can be planned.
std::vector<kernel::P> lead_footprint_points(const geometry::Part& part,
                                             const std::optional<CutSettings>& settings,
                                             std::optional<kernel::P> start);

// The user's start on the part's outline that its footprint is built at: the
// `at` of the first of `starts` on the part's outline, x negated for the
// part's mirrored twin (mirrored about the vertical through its bbox centre).
std::optional<kernel::P> footprint_start(const geometry::Part& part,
                                         std::span<const core::StartPoint> starts, bool mirrored);

// The footprints of every part, and of the mirrored twin of every part whose
// `has_mirrored_copy` entry is true (empty otherwise), in the order of
// `parts`: one job each on the data-parallel pool.
struct LeadFootprints {
  std::vector<std::vector<kernel::P>> parts;
  std::vector<std::vector<kernel::P>> mirrored;
};
LeadFootprints lead_footprints_of_parts(std::span<const geometry::Part> parts,
                                        std::span<const bool> has_mirrored_copy,
                                        const std::optional<CutSettings>& settings,
                                        std::span<const core::StartPoint> starts);

}  // namespace torvane::cam
