// The templates the answer reader checks a setup file's machine and presets
// against: values in the setup-file form with example items put in, so that
// every optional or empty part shows its keys and JSON types.
#pragma once

#include <nlohmann/json.hpp>

#include "core/machine/machine.hpp"
#include "core/preset/process.hpp"
#include "setup/setup_form.hpp"

namespace torvane::setup {

// A bevel head with every key the setup form writes, for the template.
core::BevelHead example_bevel_head();

// The machine in setup form with one example stock size, an example corner
// slowdown, a full example bevel head (Plasma and Waterjet) and one example
// milled layer (Mill).
SetupMachine machine_template_form(const core::MachineProfile& machine);
nlohmann::json setup_file_template(const core::MachineProfile& machine);

// The example preset of `process` with its optional values filled.
SetupPreset preset_template_form(core::Process process);
nlohmann::json setup_file_template(core::Process process);

}  // namespace torvane::setup
