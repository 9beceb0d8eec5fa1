/*
 * Chooses the cut width, testing the optional mill settings before reading the tool diameter.
 */
#include "core/preset/preset.hpp"

namespace torvane::core {

double preset_cut_width_mm(const ProcessPreset& preset) {
  if (preset.process == Process::Mill && preset.mill) return preset.mill->tool_diameter_mm;
  return preset.kerf_mm;
}

}  // namespace torvane::core
