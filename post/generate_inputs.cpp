/*
 * Copies values out of a preset, a machine profile and a sheet's job into the records that
 * checking, milling, writing and planning take. The functions share no state, and milling()
 * settles for three of them whether mill settings apply. The others read the thickness from the
 * preset they are handed, so a measured thickness reaches them only when they get the preset that
 * preset_for_measured_stock returns.
 */
#include "post/generate_inputs.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::post {

namespace {

// Asks for the process and the settings together, so mill settings left in a preset of another
// process count for nothing. The pointer leads into the preset and must not outlive it; null means
// no milling.
const core::MillSettings* milling(const core::ProcessPreset& preset) {
  return preset.process == core::Process::Mill && preset.mill ? &*preset.mill : nullptr;
}

}  // namespace

expected<core::ProcessPreset, core::GenerateError> preset_for_measured_stock(const core::ProcessPreset& preset,
                                                                             std::optional<double> measured_mm) {
  core::ProcessPreset out = preset;
  // This return comes before the range test, so a preset of another process passes unchanged even
  // with a nonsense measurement.
  if (preset.process != core::Process::Mill || !measured_mm) return out;
  const double x = *measured_mm;
  const double t = preset.thickness_mm;
  // Negating the whole condition makes a NaN on either side fail, as each comparison with it is
  // false. With t = 12 the tolerance is 3, so 9 and 15 pass and 15.1 is refused. A preset
  // thickness of 0 refuses every measurement.
  if (!(std::isfinite(x) && x > 0.0 && std::fabs(x - t) <= 0.25 * t)) {
    return unexpected(core::GenerateError{core::GenerateError::StockThickness{}});
  }
  out.thickness_mm = x;
  return out;
}

std::optional<MillLimits> mill_depth_setup(const core::ProcessPreset& preset, const core::MachineProfile& machine) {
  const core::MillSettings* mill = milling(preset);
  if (!mill) return std::nullopt;
  return MillLimits{preset.thickness_mm, mill->breakthrough_mm, machine.post.safe_height_mm};
}

std::optional<cam::MillParams> mill_params_from_preset(const core::ProcessPreset& preset,
                                                       const core::MachineProfile& machine) {
  const core::MillSettings* mill = milling(preset);
  if (!mill) return std::nullopt;
  // Also bounds the approach height below: a safe height of 5 gives an approach of 1, one of 0.6
  // gives 0.6, so the approach never lies above the safe height.
  const double safe = machine.post.safe_height_mm;
  return cam::MillParams{
      .ramp_angle_deg = mill->ramp_angle_deg,
      .engrave_depth_mm = mill->engrave_depth_mm,
      .onion_skin = mill->onion_skin,
      .tabs = mill->tabs,
      .thickness_mm = preset.thickness_mm,
      .breakthrough_mm = mill->breakthrough_mm,
      .step_down_mm = mill->step_down_mm,
      .plunge_mm_min = mill->plunge_mm_min,
      .safe_height_mm = safe,
      .approach_height_mm = std::fmin(safe, 1.0),
      .tool_diameter_mm = mill->tool_diameter_mm,
      .dogbones = mill->dogbones,
  };
}

core::PostJobInfo post_job_info_from_preset(const core::ProcessPreset& preset, const SheetJob& job) {
  const core::MillSettings* mill = milling(preset);
  core::PostJobInfo info;
  info.job_name = std::string(job.job_name);
  info.preset_name = preset.name;
  info.note = preset.note;
  info.material = preset.material;
  info.version = std::string(job.version);
  info.process = preset.process;
  info.thickness_mm = preset.thickness_mm;
  info.cut_width_mm = core::preset_cut_width_mm(preset);
  info.feed_mm_min = preset.feed_mm_min;
  info.pierce_delay_s = preset.pierce_delay_s;
  info.pierce_height_mm = preset.pierce_height_mm;
  info.cut_height_mm = preset.cut_height_mm;
  // The mill settings' own plunge rate wins over the preset's general one. Without them the
  // preset's optional passes on as it is, empty included.
  info.plunge_mm_min = mill ? std::optional<double>(mill->plunge_mm_min) : preset.plunge_mm_min;
  info.thc_volts = preset.thc_volts;
  if (mill) {
    info.spindle_rpm = mill->spindle_rpm;
    info.tool_diameter_mm = mill->tool_diameter_mm;
  }
  // As in milling(), the block counts only when the process matches, so stale laser settings don't
  // put a power into another process's job.
  if (preset.process == core::Process::Laser && preset.laser) info.power_percent = preset.laser->power_percent;
  info.amps = preset.amps;
  if (preset.process == core::Process::Waterjet && preset.waterjet) info.quality = preset.waterjet->quality;
  info.sheet_w_mm = job.sheet.w_mm;
  info.sheet_l_mm = job.sheet.l_mm;
  // The index counts from 0 and the number from 1: index 0 of 3 sheets is written as sheet 1 of 3.
  if (job.sheet_count >= 2) info.sheet_number = core::SheetNumber{job.sheet_index + 1, job.sheet_count};
  return info;
}

cam::SheetPlanInput sheet_plan_input_for(const cam::CutSettings& settings, const std::vector<PlacedCopy>& copies,
                                         const std::vector<core::StartPoint>& starts, bool sheet_tilts,
                                         const core::ProcessPreset& preset, const core::MachineProfile& machine,
                                         const geometry::Sheet& sheet) {
  cam::SheetPlanInput in;
  in.settings = settings;
  in.copies.reserve(copies.size());
  for (const PlacedCopy& c : copies) {
    // A copy without a placement gets a default one instead of being dropped, so the plan keeps
    // the same number and order of copies as the input.
    geometry::Placement placement = c.instance.placed.value_or(geometry::Placement{});
    // The copy's own flag decides; the placement's is not kept in step.
    placement.mirrored = c.instance.mirrored;
    in.copies.push_back(cam::PlacedPart{c.instance.id, c.part, placement});
  }
  in.start_points = starts;
  // Both are needed: a tilting sheet on a machine without a bevel head is planned with the rows,
  // thickness and head left unset.
  if (sheet_tilts && machine.post.bevel) {
    const core::BevelHead& head = *machine.post.bevel;
    in.bevel_rows = preset.bevel;
    in.thickness_mm = preset.thickness_mm;
    in.bevel_head = cam::PlanBevelHead{head.max_tilt_deg, head.pivot_height_mm, head.tilt_speed_deg_s,
                                       head.loop_extra_mm, head.corner_loop};
  }
  in.sheet = kernel::Rect{{0.0, 0.0}, {sheet.w_mm, sheet.l_mm}};
  return in;
}

}  // namespace torvane::post
