// The example preset of each process: a complete preset whose cut numbers
// are 0, shown by the setup prompt when a machine has no preset of its own
// and used as the answer reader's preset template.
#pragma once

#include "core/preset/preset.hpp"
#include "core/preset/process.hpp"

namespace torvane::setup {

core::ProcessPreset example_presets_for_prompt(core::Process process);

}  // namespace torvane::setup
