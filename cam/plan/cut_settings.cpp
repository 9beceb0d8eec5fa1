/*
 * Joins a process preset and a machine profile into one record of cut settings. Milling decides
 * several fields: a mill gets no corner slowdown, lead-out, overcut, pierce delay or chained
 * blocks.
 */
#include "cam/plan/plan_records.hpp"

namespace torvane::cam {

CutSettings cut_settings_from_machine_and_preset(const core::ProcessPreset& preset,
                                                 const core::MachineProfile& machine) {
  const bool mill = preset.process == core::Process::Mill;
  CutSettings s;
  if (mill) {
    // Engraving on a mill runs at the cutting feed, and only when a depth is set; without one, or
    // without a marker on the other processes, the mark feed keeps its default.
    if (preset.mill && preset.mill->engrave_depth_mm) s.mark_feed_mm_min = preset.feed_mm_min;
  } else if (core::has_marker(machine.post)) {
    s.mark_feed_mm_min = machine.post.mark_feed_mm_min;
  }
  if (!mill) s.corner_slowdown = machine.corner_slowdown;
  s.lead_in = preset.lead_in;
  if (!mill) s.lead_out = preset.lead_out;
  s.small_holes = preset.small_holes;
  if (mill && s.small_holes) s.small_holes->lead_out.reset();
  s.cut_width_mm = core::preset_cut_width_mm(preset);
  s.feed_mm_min = preset.feed_mm_min;
  s.overcut_mm = mill ? 0.0 : preset.overcut_mm;
  s.pierce_delay_s = mill ? 0.0 : preset.pierce_delay_s;
  s.plate_thickness_mm = preset.thickness_mm;
  const bool ihs = preset.process == core::Process::Plasma || preset.process == core::Process::Waterjet;
  s.ihs_overhead_s = ihs ? machine.ihs_overhead_s : 0.0;
  s.rapid_mm_min = machine.rapid_mm_min;
  s.cut_direction = machine.cut_direction;
  s.chain_blocks = !mill && preset.chain_blocks;
  s.process = preset.process;
  return s;
}

}  // namespace torvane::cam
