// What the generate driver derives from the preset and the machine before it
// plans, mills, writes and checks a sheet: the preset for a measured stock,
// the checker's stock data, the milling settings, the writer's job values
// and the plan request of one sheet. Each is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "cam/mill/mill_params.hpp"
#include "cam/plan/plan_records.hpp"
#include "core/files/errors.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine.hpp"
#include "core/post/post_template.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "post/gcode_check.hpp"

namespace torvane::post {

// The preset to generate with: for Mill a measured thickness within a quarter
// of the preset's (inclusive) replaces it; anything else measured, or not a
// positive finite number, is StockThickness. Other processes ignore it.
expected<core::ProcessPreset, core::GenerateError> preset_for_measured_stock(const core::ProcessPreset& preset,
                                                                             std::optional<double> measured_mm);

// The checker's stock data, present exactly for a Mill preset with mill
// settings.
std::optional<MillLimits> mill_depth_setup(const core::ProcessPreset& preset, const core::MachineProfile& machine);

// The milling settings, present exactly for a Mill preset with mill settings.
std::optional<cam::MillParams> mill_params_from_preset(const core::ProcessPreset& preset,
                                                       const core::MachineProfile& machine);

// The job of one sheet as the writer needs it.
struct SheetJob {
  std::string_view job_name;
  std::string_view version;  // the program's version text
  geometry::Sheet sheet;
  std::uint32_t sheet_index = 0;  // from 0
  std::uint32_t sheet_count = 1;
};

// The writer's job values; `sheet_number` only when the job has two or more
// sheets.
core::PostJobInfo post_job_info_from_preset(const core::ProcessPreset& preset, const SheetJob& job);

// A copy on the sheet with its part.
struct PlacedCopy {
  geometry::Instance instance;  // placed
  std::shared_ptr<const geometry::Part> part;
};

// The plan request of one sheet: the copies with the instance's own mirror
// flag, the job's start points, and the bevel rows, thickness and head only
// when the sheet tilts; the sheet from (0, 0) to its size.
cam::SheetPlanInput sheet_plan_input_for(const cam::CutSettings& settings, const std::vector<PlacedCopy>& copies,
                                         const std::vector<core::StartPoint>& starts, bool sheet_tilts,
                                         const core::ProcessPreset& preset, const core::MachineProfile& machine,
                                         const geometry::Sheet& sheet);

}  // namespace torvane::post
