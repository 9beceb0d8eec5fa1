// Facts about a prepared problem that the search sets its genomes up with:
// how narrow the packed band may get and which band widths to try, how many
// sheets the parts fill completely, whether lattices exist, and which parts
// must turn freely because no right-angle orientation of theirs fits.
#pragma once

#include <cstdint>
#include <vector>

#include "nest/problem/problem.hpp"

namespace torvane::nest {

// The sheet box's length along the gather's cross axis.
double sheet_cross_extent(const NestProblem& problem);

// (lower, upper) of the band: upper the cross extent; lower, over all
// instances, the largest smallest cross size among the part's orientations
// (+infinity for a part without orientations, 0 without instances), lowered
// to upper when above it. Every band in [lower, upper] holds every instance
// in some orientation; it is the range of a genome's strip_width.
struct CrossExtentBounds {
  double lower = 0.0;
  double upper = 0.0;
};
CrossExtentBounds cross_extent_bounds(const NestProblem& problem);

// Band widths to try (at most 8): [upper] for the edge gathers; otherwise
// sqrt(A / r) clamped into the bounds for the total footprint area A (and the
// last sheet's rest when the parts need more than one sheet) and fill ratios
// 0.95, 0.85, 0.75, 0.65, values within 1e-6 of an earlier one dropped.
std::vector<double> target_cross_extents(const NestProblem& problem);

// Sheets the footprints fill completely, at most sheet_limit - 1 (0 with a
// limit of 1 or a sheet without area).
std::uint32_t full_sheet_estimate(const NestProblem& problem);

// The lattice cell is filled and some part has a lattice.
bool has_lattice_patterns(const NestProblem& problem);

// One flag per part: it has right-angle orientations and others, and no
// right-angle one fits the sheet box (1e-5 slack). Empty when no part needs it.
std::vector<bool> parts_needing_free_angles(const NestProblem& problem);

}  // namespace torvane::nest
