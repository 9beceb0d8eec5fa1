/*
 * Builds the program's state from the data folder and answers the questions commands ask of it:
 * whether admin mode is open, whether a machine is set up, whether an arrange may start. Loading
 * turns read failures into problem texts or log lines, so the start goes on. The checks read
 * AppInner without locking, so the caller must hold the state's lock.
 */
#include "app/services/state.hpp"

#include <array>

#include "app/commands/machine_commands.hpp"

#include "core/sync/admin_pin.hpp"
#include "core/machine/machine_repair.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_store.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view state_target = "torvane_app::state";

// The size must match the rows: a larger number would add rows with empty names, a smaller one
// would not compile.
constexpr std::array<GuardedCommand, 19> guarded = {{
    {"set_pin"},
    {"change_pin"},
    {"remove_pin"},
    {"add_machine"},
    {"save_machine"},
    {"remove_machine"},
    {"use_company_machine", true},
    {"share_machine"},
    {"save_preset"},
    {"save_presets"},
    {"copy_preset"},
    {"delete_preset"},
    {"import_presets"},
    {"export_presets"},
    {"read_tool_library"},
    {"read_post_file"},
    {"export_post"},
    {"save_costs"},
    {"test_folder"},
}};

// Steps 1 to 3: the machine in use, the saved machines, and presets given
// the machine in use.
void load_machines(AppInner& inner, const std::filesystem::path& data_dir) {
  auto machine = core::repair_machine_at_startup(data_dir);
  if (machine) {
    inner.machine = std::move(*machine);
  } else {
    inner.machine_problem = core::settings_load_error_to_string(machine.error());
  }

  scan_machine_files(inner, data_dir);

  // Presets are matched to the id of the machine in use, so without one there is nothing to give.
  if (!inner.machine) return;
  auto given = core::give_presets_their_machine(data_dir, inner.machine->id);
  if (!given) {
    log_warn(state_target, "couldn't give presets their machine", {{"error", core::fmt_core_error(given.error())}});
  } else if (*given > 0) {
    log_info(state_target, "presets given their machine", {{"presets", *given}, {"machine", inner.machine->id}});
  }
}

}  // namespace

double recut_clearance_mm(const AppInner& inner) {
  return inner.machine ? inner.machine->recut_clearance_mm : 12.7;
}

std::shared_ptr<AppState> load_app_state(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& log_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->log_dir = log_dir;
  // No lock is needed here, as nobody else has this state yet.
  AppInner& inner = state->inner.value;

  // Runs before the presets are listed, so the list is read after they were given their machine.
  load_machines(inner, data_dir);

  auto presets = core::list_preset_files(data_dir);
  inner.presets = std::move(presets.presets);
  inner.preset_problems = std::move(presets.skipped);

  auto costs = core::load_cost_rates(data_dir);
  if (costs) {
    inner.costs = std::move(*costs);
  } else {
    inner.costs = core::default_cost_rates();
    inner.costs_problem = core::settings_load_error_to_string(costs.error());
  }

  inner.has_pin = core::admin_pin_is_set(data_dir);
  return state;
}

expected<void, AppError> check_admin_lock(const AppInner& inner) {
  if (admin_mode_open(inner)) return {};
  return unexpected(new_app_error_from_str("Admin mode is locked. Unlock it with the admin PIN first.",
                                           ErrorKind::Locked));
}

expected<const core::MachineProfile*, AppError> check_machine_set_up(const AppInner& inner) {
  // Points into the state, so it is valid only while the lock is held and the machine is not
  // replaced.
  if (inner.machine) return &*inner.machine;
  return unexpected(new_app_error_from_str("The machine isn't set up yet. An admin needs to finish setup first.",
                                           ErrorKind::Invalid));
}

std::optional<Role> current_role(const AppInner& inner) {
  // The end is exclusive: at confirmed_until itself the role no longer counts.
  if (inner.confirmed_role && inner.clock() < inner.confirmed_until) return inner.confirmed_role;
  return std::nullopt;
}

bool admin_mode_open(const AppInner& inner) {
  // An expired or missing role gives nullopt, which never equals admin.
  return !inner.has_pin || inner.admin_unlocked || current_role(inner) == Role::admin;
}

std::span<const GuardedCommand> guarded_commands() { return guarded; }

expected<ArrangeBusyGuard, AppError> arrange_busy_guard(AppState& state) {
  // exchange returns the old value, so of two callers at once just one sees false and goes on.
  if (state.arrange_running->exchange(true, std::memory_order_seq_cst))
    return unexpected(new_app_error_from_str("Arrange is already running.", ErrorKind::Busy));
  ArrangeBusyGuard guard(state.arrange_running);
  // Cleared only after the flag is won, so a refused call can't wipe the running arrange's cancel
  // request or progress.
  state.arrange_cancel->exchange(false, std::memory_order_seq_cst);
  {
    std::lock_guard lock(state.arrange_progress->mutex);
    state.arrange_progress->progress.reset();
  }
  return guard;
}

}  // namespace torvane::app
