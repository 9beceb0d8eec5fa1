// The cross-sections of a sheet's beveled copies at the depths where some
// bevel on the sheet changes (both ways up, refined by quarters), the bevel
// of every segment of a placed contour as the copy lies (a mirrored copy is
// turned over, so its top and bottom bevels swap), and the stamping of the
// bevel planner's issues with the part, the copy and a position.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cam/bevel/bevel_cuts.hpp"
#include "cam/plan/placed.hpp"
#include "cam/plan/plan_records.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"

namespace torvane::cam {

struct DepthSlices {
  std::vector<double> levels;                  // ascending, within [0, T], heights above the bottom
  std::vector<std::vector<DepthShape>> slices;  // per level, the copies that have a shape there, in copy order
};

// The levels of every copy's bevels, each side's depth d giving d and T - d,
// merged within 0.01 (the lower kept) and refined by quarters, with every
// copy's shape at each level.
DepthSlices sheet_depth_slices(std::span<const PlacedPart> copies, double thickness_mm);

// The copy's cross-section at height `level` (at T - level when mirrored),
// placed on the sheet; none when its outline has no offset or no box.
std::optional<DepthShape> copy_shape_at_depth(const PlacedPart& copy, double thickness_mm, double level);

// The bevel of each segment of the placed contour: a mirrored copy reads the
// part's segment (2n - 2 - i) mod n, turned over.
std::vector<std::optional<geometry::Bevel>> segment_bevels_of_contour(const geometry::Part& part, bool mirrored,
                                                                      const PlacedContour& contour);

// Appends the issues with the copy's part and copy ids, at their own place or
// else at the centre of the contour's extents.
void stamp_bevel_issues(std::span<const geometry::Issue> issues, const PlacedPart& copy,
                        const PlacedContour& contour, std::vector<geometry::Issue>& sheet_issues);

}  // namespace torvane::cam
