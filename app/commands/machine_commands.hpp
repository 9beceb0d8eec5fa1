// The machine list of this computer: adding a machine, taking one the
// company shares, removing and switching saved machines, and the sorted
// summaries the page shows. Every change writes the machine files first and
// then brings the state in step: the machine in use, the saved machines as
// the folder now holds them, no machine problem and no G-code of the former
// machine.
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
#include "core/machine/machine.hpp"

namespace torvane::app {

// The machine in use (when there is one) and the saved machines, stably
// sorted by their names lower-cased with the full Unicode mapping as UTF-8
// bytes, so the machine in use leads a saved machine of an equal name.
// Called with the lock held.
std::vector<forms::MachineSummary> machine_list_for_ui(const AppInner& inner);

// Reads the saved machines again (the machine in use's id left out); every
// file that cannot be used is logged at WARN "skipped a machine file" and
// left on disk. Called with the lock held.
void scan_machine_files(AppInner& inner, const std::filesystem::path& data_dir);

// Makes the machine the one in use in the state (no file written), clears the
// machine problem, drops the generated programs and scans the saved machines.
// Called with the lock held.
forms::MachineList install_machine_in_use(AppInner& inner, const std::filesystem::path& data_dir,
                                          core::MachineProfile machine);

// Files the machine in use under its id and makes the new machine the one in
// use; a library id is replaced by a fresh one from the name.
expected<forms::MachineList, AppError> add_machine(AppState& state, core::MachineProfile machine);

// The company's machine as the machine in use, keeping this computer's table
// folder: that of the machine in use or of the saved copy with its id, else
// none. Takes the lock; the caller checks the admin lock.
expected<core::MachineProfile, AppError> adopt_company_machine(AppState& state, core::MachineProfile machine);

// Renames the saved machine's file to its backup; never the machine in use.
expected<std::vector<forms::MachineSummary>, AppError> remove_machine(AppState& state, std::string id);

// Swaps the machine in use with a saved machine; no admin lock.
expected<forms::MachineList, AppError> switch_machine(AppState& state, std::string id);

// The command rows of add_machine, save_machine, remove_machine and
// switch_machine.
std::span<const CommandRow> machine_commands();

}  // namespace torvane::app
