// Router features of one sheet: pockets cleared, round holes peck-drilled (or
// cleared as pockets when wider than the tool) and lines engraved, worked
// pockets first, then engravings, then drills, nearest first within a kind,
// with the features that cannot be cut listed with why.
//
// A drill whose outline is not a circle is listed as NotRound rather than
// skipped without a word: leaving the hole out silently would send out a
// part that lacks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cam/mill/mill_params.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// One feature of a placed copy, on the sheet, its depth already checked.
struct PlannedFeature {
  std::optional<double> depth_mm;  // none: through the stock (drills only)
  kernel::Pline outline;           // closed for a pocket or drill
  std::vector<kernel::Pline> islands;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  friend bool operator==(const PlannedFeature&, const PlannedFeature&) = default;
};

// Why a feature was left out, in declaration order.
enum class FeatureProblem : std::uint8_t {
  NarrowerThanTool,  // the tool does not fit in the pocket or hole
  BadShape,          // islands touch each other or the edge, or the edge crosses itself
  TooBig,            // more rings or loop passes than the pocket limits allow
  NotRound,          // a drill whose outline is not a circle
};

struct LeftOutFeature {
  std::size_t feature = 0;  // index into the input list
  FeatureProblem reason = FeatureProblem::NarrowerThanTool;
  friend bool operator==(const LeftOutFeature&, const LeftOutFeature&) = default;
};

struct FeatureOps {
  std::vector<ToolpathOp> ops;
  std::vector<LeftOutFeature> left_out;  // in the order the features were worked
};

// The values of one pocket's clearing that the mill settings do not hold.
struct PocketPass {
  double feed_mm_min = 0.0;  // every horizontal router cut
  double stepover_mm = 0.0;  // distance between rings
  bool climb = false;        // the machine cuts climb
};

// Order key of the features: Pocket 0, Engrave 1, Drill 2.
int feature_kind_rank(geometry::FeatureKind kind);

// The depth a feature is cut to: its own, or through the stock plus the
// breakthrough, within [1e-9, through depth].
double feature_depth(const PlannedFeature& feature, const MillParams& params);

// ceil(depth / step-down), saturating, within 1..500.
std::uint32_t feature_pass_count(double depth, double step_down_mm);

// The steps of every feature from `start`, the height known to be the safe
// height at first; ends at the safe height.
FeatureOps build_feature_offsets(std::span<const PlannedFeature> features, const MillParams& params,
                                 double feed_mm_min, double stepover_mm, bool climb, P start = {});

}  // namespace torvane::cam
