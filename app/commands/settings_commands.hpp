// The commands that change the machine in use, the process presets and the
// cost rates, and the table-folder test. Each takes the state's lock, checks
// the admin lock first (get_costs excepted), writes the data folder and only
// then brings the state in step with it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/settings_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"

namespace torvane::app {

// Every preset of the state in its order, and the text of every skipped file.
forms::PresetDeleted preset_list_answer(const AppInner& inner);

// The presets and the skipped files as the presets folder now holds them.
// Called with the lock held.
void reread_presets(AppInner& inner, const std::filesystem::path& data_dir);

// Saves the profile as the machine in use: the id of the machine in use
// stays; an empty or built-in id is replaced by a new one from the name
// ("machine" when it has no letters or digits). Empties `generated`, clears
// `machine_problem` and gives presets without a machine this one. Answers
// the machine as saved.
expected<core::MachineProfile, AppError> save_machine(AppState& state, core::MachineProfile machine);

// An empty machine id becomes that of the machine in use, an empty id a new
// one from the name.
expected<forms::PresetSaved, AppError> save_preset(AppState& state, core::ProcessPreset preset);

// Writes each preset as sent when it is for the machine's process (or no
// machine is set up); every other or failing preset becomes a problem.
expected<forms::PresetsSaved, AppError> save_presets(AppState& state, std::vector<core::ProcessPreset> presets);

// Renames the preset's file to its backup; an id that breaks the id rule
// names nothing and touches no path.
expected<forms::PresetDeleted, AppError> delete_preset(AppState& state, std::string id);

// A copy of the preset for the machine `machine`, in place of its first
// preset that cuts the same.
expected<forms::PresetCopied, AppError> copy_preset(AppState& state, std::string id, std::string machine);

// Stores the rates (unpriced materials dropped) and answers them completed
// with the presets' materials.
expected<forms::CostsAnswer, AppError> save_costs(AppState& state, core::CostRates rates);

// The stored rates completed with the presets' materials, and the problem of
// the costs file; no admin lock, nothing written.
forms::CostsAnswer get_costs(AppState& state);

// The admin lock under the state's lock, then without it: a full folder path,
// and a test file written into the folder and removed.
expected<void, AppError> test_folder(AppState& state, std::filesystem::path path);

// The command rows of the preset, cost and folder commands.
std::span<const CommandRow> settings_commands();

}  // namespace torvane::app
