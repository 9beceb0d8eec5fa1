/*
 * Changes which machine is in use and which ones are saved, first in the files of the data folder
 * and then in memory. A command takes the state's lock for its whole run, has the store change the
 * files, and only then calls install_machine_in_use, or scan_machine_files after a removal, to
 * renew the memory. Adding and removing also need admin mode to be unlocked. The lists sent back
 * are built from memory, with the machine in use merged in among the saved ones.
 */
#include "app/commands/machine_commands.hpp"

#include <array>
#include <utility>

#include "app/services/log.hpp"
#include "app/commands/settings_commands.hpp"
#include "base/unicode.hpp"
#include "core/files/data_file.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view machine_target = "torvane_app::api";
constexpr std::string_view machine_scan_target = "torvane_app::state";

forms::MachineSummary machine_summary(const core::MachineProfile& m) {
  return {m.id, m.name, m.controller, m.process};
}

// The chosen machine's file stayed after machine.json took it over: the
// switch stands, and every scan leaves the file out (its id is in use).
void log_leftover(const core::MachineSwitch& switched) {
  if (switched.leftover)
    log_warn(machine_target, "switched machine file not removed",
             {{"path", switched.leftover->path}, {"error", switched.leftover->description}});
}

}  // namespace

std::vector<forms::MachineSummary> machine_list_for_ui(const AppInner& inner) {
  std::vector<forms::MachineSummary> list;
  list.reserve(inner.machines.size() + 1);
  // The saved machines come sorted by the store's order; the machine in use
  // goes in before the first saved machine whose name sorts after its own.
  std::size_t in_use_at = inner.machines.size();
  if (inner.machine) {
    // An equal name also stops the search, so the machine in use stands before a saved one of the
    // same name. With Alpha, beta and Delta saved and Beta in use, the key beta gives in_use_at =
    // 1 and the list Alpha, Beta, beta, Delta.
    const std::string key = base::lower_case(inner.machine->name);
    for (std::size_t i = 0; i < inner.machines.size(); ++i)
      if (key <= base::lower_case(inner.machines[i].name)) {
        in_use_at = i;
        break;
      }
  }
  // Runs one step past the last saved machine, because in_use_at equals the size when the name
  // sorts after all of them or nothing is saved.
  for (std::size_t i = 0; i <= inner.machines.size(); ++i) {
    if (inner.machine && i == in_use_at) list.push_back(machine_summary(*inner.machine));
    if (i < inner.machines.size()) list.push_back(machine_summary(inner.machines[i]));
  }
  return list;
}

// Rereads the saved machines and replaces the list whole. inner.machine must already be the right
// one, because its id is what the store is told to treat as in use; skipped files are logged and
// don't fail the command.
void scan_machine_files(AppInner& inner, const std::filesystem::path& data_dir) {
  std::optional<std::string_view> in_use;
  if (inner.machine) in_use = inner.machine->id;
  auto listing = core::list_saved_machines(data_dir, in_use);
  for (const auto& skipped : listing.skipped)
    log_warn(machine_scan_target, "skipped a machine file",
             {{"problem", core::settings_load_error_to_string(skipped)}});
  inner.machines = std::move(listing.machines);
}

forms::MachineList install_machine_in_use(AppInner& inner, const std::filesystem::path& data_dir,
                                          core::MachineProfile machine) {
  // Copied, not moved, because the answer below takes the profile too. It must be set before the
  // scan, which leaves its id out of the saved list.
  inner.machine = machine;
  inner.machine_problem.reset();
  // G-code made for one machine is never written for another.
  inner.generated.clear();
  scan_machine_files(inner, data_dir);
  return forms::MachineList{std::move(machine), machine_list_for_ui(inner)};
}

expected<forms::MachineList, AppError> add_machine(AppState& state, core::MachineProfile machine) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  // A profile that carries a built-in id gives it up before it is stored; the id that counts from
  // here on is the one in `stored`.
  if (core::is_builtin_machine_id(machine.id)) machine.id.clear();
  auto stored = core::add_saved_machine(state.data_dir, inner->machine ? &*inner->machine : nullptr, inner->machines,
                                        std::move(machine));
  if (!stored) return unexpected(app_error_from_settings_write_error(std::move(stored.error())));
  log_info(machine_target, "added a machine", {{"machine", stored->id}});
  return install_machine_in_use(*inner, state.data_dir, std::move(*stored));
}

// Brings in the company's copy of a machine in one of four cases: nothing in use, the same machine
// in use, the machine saved but not in use, or new here. In the two middle cases this computer's
// table folder is carried over, and all but the last go on to save_machine_in_use below.
expected<core::MachineProfile, AppError> adopt_company_machine(AppState& state, core::MachineProfile machine) {
  auto inner = lock_inner(state);
  // The table folder is a path on this computer: the company's copy never
  // brings its own.
  machine.hot_folder.reset();
  const core::MachineProfile* saved_copy = nullptr;
  for (const auto& saved : inner->machines)
    if (saved.id == machine.id && !saved_copy) saved_copy = &saved;
  if (!inner->machine) {
    // Nothing in use: the machine comes without a table folder.
  } else if (inner->machine->id == machine.id) {
    machine.hot_folder = inner->machine->hot_folder;
  } else if (saved_copy) {
    // The switch runs first because it hands back the saved profile, whose table folder is wanted;
    // the company's copy then takes that profile's place in the save below.
    auto switched = core::switch_machine_in_use(state.data_dir, *inner->machine, machine.id);
    if (!switched) return unexpected(app_error_from_settings_write_error(std::move(switched.error())));
    log_leftover(*switched);
    machine.hot_folder = switched->machine.hot_folder;
  } else {
    // New to this computer: filed beside the machine in use.
    auto stored = core::add_saved_machine(state.data_dir, &*inner->machine, inner->machines, std::move(machine));
    if (!stored) return unexpected(app_error_from_settings_write_error(std::move(stored.error())));
    // add_saved_machine has already stored the profile, so this branch skips the save below.
    return install_machine_in_use(*inner, state.data_dir, std::move(*stored)).machine;
  }
  if (auto saved = core::save_machine_in_use(state.data_dir, machine); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  return install_machine_in_use(*inner, state.data_dir, std::move(machine)).machine;
}

expected<std::vector<forms::MachineSummary>, AppError> remove_machine(AppState& state, std::string id) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (inner->machine && inner->machine->id == id)
    return unexpected(
        new_app_error_from_str("Switch to another machine first: Torvane keeps the one in use.", ErrorKind::Invalid));
  // The store refuses an id outside the machine id rule before any path.
  if (auto removed = core::remove_saved_machine_file(state.data_dir, id); !removed)
    return unexpected(app_error_from_settings_write_error(std::move(removed.error())));
  log_info(machine_target, "removed a machine", {{"machine", id}});
  scan_machine_files(*inner, state.data_dir);
  return machine_list_for_ui(*inner);
}

expected<forms::MachineList, AppError> switch_machine(AppState& state, std::string id) {
  auto inner = lock_inner(state);
  if (!inner->machine) return unexpected(new_app_error_from_str("Set up a machine first.", ErrorKind::Invalid));
  // Choosing the machine already in use touches no file and keeps the generated programs, which a
  // real switch clears.
  if (inner->machine->id == id) return forms::MachineList{*inner->machine, machine_list_for_ui(*inner)};
  auto switched = core::switch_machine_in_use(state.data_dir, *inner->machine, id);
  if (!switched) return unexpected(app_error_from_settings_write_error(std::move(switched.error())));
  log_leftover(*switched);
  log_info(machine_target, "switched machine", {{"machine", switched->machine.id}});
  return install_machine_in_use(*inner, state.data_dir, std::move(switched->machine));
}

namespace {

constexpr std::array<CommandRow, 4> machine_rows = {
    command_row<&add_machine, GivenState, Arg<"machine", core::MachineProfile>>("add_machine", Runs::task),
    command_row<&save_machine, GivenState, Arg<"machine", core::MachineProfile>>("save_machine", Runs::task),
    command_row<&remove_machine, GivenState, Arg<"id", std::string>>("remove_machine", Runs::task),
    command_row<&switch_machine, GivenState, Arg<"id", std::string>>("switch_machine", Runs::task),
};

}  // namespace

std::span<const CommandRow> machine_commands() { return machine_rows; }

}  // namespace torvane::app
