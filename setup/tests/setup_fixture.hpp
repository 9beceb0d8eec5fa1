// Machines and presets for the setup tests: the built-in generic profile of
// each process with the parts a case needs changed.
#pragma once

#include <string>

#include "core/machine/machine.hpp"
#include "core/machine/machine_library.hpp"
#include "core/preset/preset.hpp"

namespace torvane::setup::testing {

inline core::MachineProfile generic_machine(core::Process process) {
  for (auto& m : core::builtin_profiles_for_process(process))
    if (m.id == core::generic_profile_id(process)) return m;
  return {};
}

inline core::BevelHead calibrated_head() {
  core::BevelHead head;
  head.max_tilt_deg = 45.0;
  head.positive_tilt = core::TiltSide::Left;
  head.pivot_height_mm = 12.5;
  head.tilt_speed_deg_s = 90.0;
  head.start = {"M101"};
  return head;
}

inline core::ProcessPreset plasma_preset(std::string material, double thickness_mm, std::uint16_t amps) {
  core::ProcessPreset p;
  p.id = "saved";
  p.name = material + " preset";
  p.material = std::move(material);
  p.thickness_mm = thickness_mm;
  p.amps = amps;
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2540.0;
  p.pierce_delay_s = 0.5;
  p.lead_in = core::Lead{core::LeadKind::Arc, 4.0, 2.0};
  p.part_spacing_mm = 6.0;
  p.edge_margin_mm = 10.0;
  return p;
}

}  // namespace torvane::setup::testing
