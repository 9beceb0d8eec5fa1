// The checks the generate driver runs around planning a sheet: the overlap
// check with the job's settings and its findings worded as issues, and the
// depth and planning checks of a milled sheet's features.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cam/mill/mill_params.hpp"
#include "cam/plan/toolpath.hpp"
#include "post/generate_inputs.hpp"

#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "nest/place/collide.hpp"

namespace torvane::post {

// The overlap check of one sheet: the sheet, its margin inset by the preset's
// edge margin, the part spacing, the recut clearance and the kerf (0 for
// Mill), with a fresh shape cache per call.
std::vector<nest::LayoutConflict> check_layout_for_generate(std::span<const geometry::Part> parts,
                                                            std::span<const geometry::Instance> copies,
                                                            const geometry::Sheet& sheet,
                                                            const core::ProcessPreset& preset,
                                                            double recut_clearance_mm);

// One finding as the user reads it, with the finding's place and copy and
// the copy's part.
geometry::Issue describe_layout_finding(const nest::LayoutConflict& finding, std::span<const geometry::Part> parts,
                                        std::span<const geometry::Instance> copies,
                                        const core::ProcessPreset& preset, double recut_clearance_mm,
                                        core::WorkUnits display_units);

// One issue per finding, in the findings' order.
std::vector<geometry::Issue> layout_findings_to_issues(std::span<const nest::LayoutConflict> findings,
                                                       std::span<const geometry::Part> parts,
                                                       std::span<const geometry::Instance> copies,
                                                       const core::ProcessPreset& preset, double recut_clearance_mm,
                                                       core::WorkUnits display_units);

// One feature of a usable copy, placed on the sheet.
struct PlacedFeature {
  std::optional<double> depth_mm;
  kernel::Pline outline;
  std::vector<kernel::Pline> islands;
  base::Uuid copy;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  std::string name;  // "Pocket 2 in Bracket", "The drill on layer HOLES in Bracket"
  bool on_layer = false;
};

// The features of the copies in order, each copy's in its part's order, moved
// by the copy's placement about the centre of the part's box.
std::vector<PlacedFeature> placed_features_of_copies(const std::vector<PlacedCopy>& copies);

// Why feature planning left a feature out.
enum class FeatureProblem { TooNarrow, BadIslands, TooBig, NotRound };

// What feature planning makes of the kept features: the steps, and the
// features it left out (indices into the kept list) with why.
struct FeaturePlan {
  std::vector<cam::ToolpathOp> steps;
  std::vector<std::pair<std::size_t, FeatureProblem>> left_out;
};
// Feature planning: the kept features, the milling settings, the feed, the
// stepover distance and whether the machine cuts climb.
using FeaturePlanner = std::function<FeaturePlan(std::span<const PlacedFeature>, const cam::MillParams&, double,
                                                 double, bool)>;

// Adds the feature's issue unless one with the same message is already there.
void push_feature_issue(std::vector<geometry::Issue>& issues, const PlacedFeature& feature,
                        geometry::Severity severity, std::string message);

// The depth checks (errors) of every feature, then planning of the kept ones
// (its left-out features are warnings); gives the planned steps. Nothing
// without mill settings in the preset.
std::vector<cam::ToolpathOp> check_milled_features(const core::ProcessPreset& preset,
                                                   const core::MachineProfile& machine,
                                                   const cam::MillParams& params,
                                                   std::span<const PlacedFeature> features,
                                                   std::vector<geometry::Issue>& issues,
                                                   const FeaturePlanner& plan);

}  // namespace torvane::post
