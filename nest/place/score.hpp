// The one score by which every layout of the nester is compared, lower being
// better field by field, the rule that compares two scores and the rule that
// decides whether a strategy has made progress worth resetting its stall clock.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "base/clock.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

struct LayoutScore {
  double unplaced_area = 0.0;   // part area of the copies without a place
  std::uint32_t sheets_used = 0;  // sheets up to the last one holding a part
  double gather_score = 0.0;    // compactness of the last sheet towards the gather corner or edge
  double box_area = 0.0;        // area of the used box on the last sheet
  double last_sheet_area = 0.0;  // part area on the last sheet
  friend bool operator==(const LayoutScore&, const LayoutScore&) = default;
};

// Every float field +infinity, sheets_used the largest u32.
LayoutScore worst_score();

// a is strictly better than b: unplaced area (differences above 1e-6 decide),
// then fewer sheets, then gather score, box area and last-sheet area, the
// first that differs by more than 1e-9 × max(|a|, |b|, 1) deciding. A NaN
// magnitude is ignored in that maximum.
bool score_better(const LayoutScore& a, const LayoutScore& b);

// A strategy's progress clock.
struct ProgressMark {
  std::optional<LayoutScore> score;  // at the last counted progress
  base::SteadyInstant last_improved{};
};

// Progress: no score yet; or unplaced area lower by more than 1e-6; or fewer
// sheets; or a gather score below 0.999 × the mark's.
bool counts_as_progress(const LayoutScore& next, const ProgressMark& mark);

// The used box and gather score of a layout's last sheet from the box of its
// parts, measured from the gather corner of the usable rectangle (from the
// bottom-left corner for the edge gathers). Both 0 without a box.
struct GatherMeasure {
  double gather_score = 0.0;
  double box_area = 0.0;
};
GatherMeasure gather_measure(Gather gather, const kernel::Rect& usable, const std::optional<kernel::Rect>& parts_box);

}  // namespace torvane::nest
