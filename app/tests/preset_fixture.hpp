// A valid plasma preset (mild steel, 6 mm) for the tests, checks and
// benchmarks of the commands that store or exchange presets.
#pragma once

#include <string>
#include <utility>

#include "core/preset/preset.hpp"

namespace torvane::app::testing {

inline core::ProcessPreset plasma_test_preset(std::string id, std::string name, std::string machine_id = "") {
  core::ProcessPreset p;
  p.id = std::move(id);
  p.machine_id = std::move(machine_id);
  p.name = std::move(name);
  p.process = core::Process::Plasma;
  p.material = "Mild steel";
  p.thickness_mm = 6;
  p.amps = 45;
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2000;
  p.pierce_delay_s = 0.5;
  p.lead_in.length_mm = 4;
  p.part_spacing_mm = 5;
  p.edge_margin_mm = 10;
  return p;
}

}  // namespace torvane::app::testing
