/*
 * Builds the JSON templates for setup files by taking a real machine or example preset, filling
 * its optional parts with example items and converting it to the setup form. The numbers are
 * placeholders that make keys appear.
 */
#include "setup/setup_templates.hpp"

#include "setup/example_presets.hpp"

namespace torvane::setup {

core::BevelHead example_bevel_head() {
  core::BevelHead head;
  head.max_tilt_deg = 45.0;
  head.pivot_height_mm = 0.0;
  head.tilt_speed_deg_s = 0.0;
  head.corner_loop = core::CornerLoop::Arc;
  head.loop_extra_mm = 3.0;
  return head;
}

SetupMachine machine_template_form(const core::MachineProfile& machine) {
  SetupMachine form = to_setup_machine(machine);
  form.stock_sizes = {core::StockSize{"", 0.0, 0.0}};
  form.corner_slowdown = core::CornerSlowdown{45.0, 0.5, 5.0};
  // Replaced only where the machine has a head, and likewise for milled layers below, so the
  // template keeps to the parts this machine has.
  if (form.post.bevel) form.post.bevel = example_bevel_head();
  if (form.milled_layers) form.milled_layers = {{core::MilledLayer{"", geometry::FeatureKind::Pocket, 1.0}}};
  return form;
}

nlohmann::json setup_file_template(const core::MachineProfile& machine) {
  return setup_machine_to_value(machine_template_form(machine));
}

SetupPreset preset_template_form(core::Process process) {
  core::ProcessPreset p = example_presets_for_prompt(process);
  p.pierce_height_mm = 1.0;
  p.cut_height_mm = 1.0;
  p.plunge_mm_min = 1.0;
  p.thc_volts = 1.0;
  // Reuses the example lead-in, as the small holes do, so that both show a full lead's keys.
  p.lead_out = p.lead_in;
  p.small_holes = core::SmallHoles{1.0, 1.0, p.lead_in, p.lead_in};
  if (p.mill) {
    p.mill->ramp_angle_deg = 1.0;
    p.mill->tabs = core::Tabs{1.0, 1.0, 1.0, false};
    p.mill->engrave_depth_mm = 1.0;
    p.mill->stepover_pct = 1.0;
  }
  return to_setup_preset(p);
}

nlohmann::json setup_file_template(core::Process process) {
  return setup_preset_to_value(preset_template_form(process));
}

}  // namespace torvane::setup
