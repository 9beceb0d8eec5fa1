/*
 * Builds a sample preset for a process: shared fields first, then a switch that adds a name, a
 * material and, except for plasma, the process's own settings block.
 */
#include "setup/example_presets.hpp"

namespace torvane::setup {

core::ProcessPreset example_presets_for_prompt(core::Process process) {
  core::ProcessPreset p;
  p.schema = 3;
  p.id = "example";
  p.process = process;
  p.lead_in = core::Lead{core::LeadKind::Line, 0.0, 0.0};
  p.chain_blocks = true;
  switch (process) {
    case core::Process::Plasma:
      p.name = "1/4 in mild steel, 65 A";
      p.material = "Mild steel";
      break;
    case core::Process::Laser:
      p.name = "3 mm birch plywood, 80 %";
      p.material = "Birch plywood";
      p.laser = core::LaserSettings{0.0, 1};
      break;
    case core::Process::Mill:
      p.name = "1/2 in plywood, 1/4 in end mill";
      p.material = "Plywood";
      // The block has to be assigned before the next line can write through p.mill.
      p.mill = core::MillSettings{};
      p.mill->breakthrough_mm = 0.3;
      break;
    case core::Process::Waterjet:
      p.name = "1/2 in mild steel, Q3";
      p.material = "Mild steel";
      p.waterjet = core::WaterjetSettings{0};
      break;
  }
  return p;
}

}  // namespace torvane::setup
