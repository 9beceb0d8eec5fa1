// The generate driver: one sheet of a laid-out job turned into its planned
// toolpath, step times, messages and, when nothing holds it back, a checked
// G-code program. A pure synchronous function of its inputs.
//
// Copies left out of a sheet's program are reported on every sheet: sheet 0
// counts the unplaced copies and its own copies that can't be cut; every
// other sheet counts only its own placed copies that can't be cut (a copy of
// a part missing from the job, or of a part with an open contour), which
// would otherwise vanish from that sheet's program without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "cam/mill/mill_params.hpp"
#include "cam/mill/milling.hpp"
#include "cam/plan/offcuts.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/plan/toolpath.hpp"
#include "core/files/errors.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "post/generate_checks.hpp"

namespace torvane::post {

// What the driver is given for one sheet; it only reads it.
struct GenerateJob {
  std::string name;
  std::vector<geometry::Part> parts;
  std::vector<geometry::Instance> instances;  // every copy, placed or not, on any sheet
  core::ProcessPreset preset;                 // as prepared by preset_for_measured_stock
  core::MachineProfile machine;
  geometry::Sheet sheet;
  std::vector<core::StartPoint> starts;
  std::uint32_t sheet_index = 0;  // from 0
  std::uint32_t sheet_count = 1;  // at least 1
  std::string version;            // the program's version, for the program's header
};

// What the driver returns for one sheet.
struct GeneratedSheet {
  cam::Toolpath toolpath;  // empty with zero statistics when blocked
  std::vector<double> op_seconds;
  std::vector<geometry::Issue> issues;
  std::vector<cam::OffcutPiece> offcuts;  // found, with a cut that stays on the bed
  std::optional<std::string> gcode;       // absent when an error holds it back
  std::optional<cam::OffcutPiece> rest;   // the rest piece that was cut off
  bool blocked = false;  // an Error holds the program back: no steps, offcuts or rest
  bool rest_looked = false;
};

// Whether a contour gets holding tabs; whether a corner of a contour gets a
// relief cut (asked with its relief point and the tool radius); the router
// toolpath with the count of contours whose tabs had no room.
using TabTest = cam::TabTest;
using ReliefTest = cam::ContourReliefTest;
using MilledSheet = cam::MilledSheet;

// The planners the driver calls. The defaults are the program's own; tests
// may put stand-ins in their place.
struct SheetPlanners {
  std::function<cam::SheetPlan(const cam::SheetPlanInput&)> plan_sheet;
  // The milled features: their steps and the ones left out.
  FeaturePlanner plan_features;
  // Router milling of the sheet plan's steps: the plan's steps, the milling
  // settings, the feature steps (taken over), the tab test, the relief test.
  std::function<MilledSheet(std::span<const cam::ToolpathOp>, const cam::MillParams&,
                            std::vector<cam::ToolpathOp>, const TabTest&, const ReliefTest&)>
      plan_milling;
  // The sheet's cutting passes repeated the given number of times.
  std::function<std::vector<cam::ToolpathOp>(std::span<const cam::ToolpathOp>, std::uint32_t)>
      repeat_laser_passes;
  // The program text of a toolpath.
  std::function<expected<std::string, std::string>(const core::PostConfig&, const cam::Toolpath&,
                                                   const core::PostJobInfo&)>
      emit_gcode;
};

// The program's own planners, writer included.
SheetPlanners default_sheet_planners();

// One sheet of the job: the preset, machine and process checks (a failure is
// the error), the usable copies (none is NoParts), the layout check (an error
// blocks the sheet), then planning, offcut and rest cuts, router milling or
// repeated laser passes, the program and its safety check.
expected<GeneratedSheet, core::GenerateError> generate_sheet(const GenerateJob& job, bool offcuts, bool rest);
expected<GeneratedSheet, core::GenerateError> generate_sheet(const GenerateJob& job, bool offcuts, bool rest,
                                                             const SheetPlanners& planners);

// The tab test of a milled sheet: a copy's outline always; a hole when the
// tabs are on holes or when it holds another usable copy.
TabTest tab_test_for(std::span<const cam::PlacedPart> copies, const std::optional<core::Tabs>& tabs);

// The relief test of a milled sheet: a point within 0.05 mm of a vertex of
// that contour; always no without dogbones.
ReliefTest relief_test_for(std::span<const cam::PlacedPart> copies,
                           const std::optional<core::DogboneStyle>& dogbones);

}  // namespace torvane::post
