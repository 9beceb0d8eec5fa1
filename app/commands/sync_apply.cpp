/*
 * Brings sync records into the local files and the state held in memory. sync_apply loads the sync
 * state and stock, lets the records change them in memory, has write_pulled_changes store what
 * changed, and saves sync.json last. sync_pushed first takes in the answers to records sent, saves
 * that, and then passes the kept records through sync_apply. Both work under the state's lock, and
 * an early error return leaves the steps after it undone.
 */
#include "app/commands/sync_apply.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "app/services/log.hpp"
#include "app/commands/sync_commands.hpp"
#include "core/stock/costs.hpp"
#include "core/preset/preset_store.hpp"
#include "core/sync/sync_outbox.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view sync_target = "torvane_app::api";

void log_sync_note(std::string_view note) { log_warn(sync_target, fmt::format("sync: {}", note)); }

// A preset id from another computer names a file here: only a plain name
// (the id rule of every store) may reach a path, so "../machine" can never
// turn machine.json into a backup.
bool plain_preset_id(std::string_view id) {
  // The check collects problems rather than returning a result, so an empty list means the id
  // passed. A refused id is only logged, and the callers go on with the next one.
  geometry::field_problem_list problems;
  geometry::check_id_field(problems, "id", id);
  if (problems.problems.empty()) return true;
  log_sync_note(fmt::format("Preset {} was skipped: its id isn't a plain name.", id));
  return false;
}

// Steps 6 to 10: each changed file in the fixed order; sync.json is left to
// the caller. Stops at the first failure with what was written kept.
expected<forms::SyncChanges, AppError> write_pulled_changes(AppState& state, AppInner& inner,
                                                            const core::sync::SyncApplyOutcome& outcome,
                                                            const core::Inventory& stock) {
  forms::SyncChanges changes;
  changes.stock = outcome.inventory_changed;
  changes.machines = outcome.machines_changed;
  if (outcome.inventory_changed)
    if (auto saved = save_inventory_or_error(state.data_dir, stock); !saved) return unexpected(std::move(saved.error()));

  bool presets_touched = false;
  for (const core::ProcessPreset& pulled : outcome.presets_to_store) {
    if (!plain_preset_id(pulled.id)) continue;
    // Worked on as a copy because the outcome is const. A preset that names no machine is given
    // this computer's machine; with no machine set up, the field stays empty.
    core::ProcessPreset preset = pulled;
    if (preset.machine_id.empty() && inner.machine) preset.machine_id = inner.machine->id;
    if (auto saved = core::save_preset_file(state.data_dir, preset); !saved)
      return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
    presets_touched = true;
  }
  for (const std::string& id : outcome.presets_to_delete) {
    if (!plain_preset_id(id)) continue;
    if (auto deleted = core::delete_preset_file(state.data_dir, id); !deleted)
      return unexpected(app_error_from_settings_write_error(std::move(deleted.error())));
    presets_touched = true;
  }
  // The list in memory is read back from the folder, so presets and skipped files match what is on
  // disk after both the saves and the deletions. Without a change the folder isn't read.
  if (presets_touched) {
    auto listing = core::list_preset_files(state.data_dir);
    inner.presets = std::move(listing.presets);
    inner.preset_problems = std::move(listing.skipped);
    changes.presets = true;
  }

  if (outcome.cost_rates) {
    auto written = core::save_cost_rates(state.data_dir, *outcome.cost_rates);
    if (!written) return unexpected(app_error_from_settings_write_error(std::move(written.error())));
    // Memory takes the rates that the save handed back, not the pulled ones, and only after the
    // save succeeded.
    inner.costs = std::move(*written);
    changes.costs = true;
  }
  return changes;
}

}  // namespace

expected<forms::SyncChanges, AppError> sync_apply(AppState& state, std::vector<core::sync::Record> records) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  const std::vector<core::ProcessPreset> presets = inner->presets;
  const core::CostRates rates = inner->costs;
  // Changes the loaded sync state and stock in memory only; they reach the disk through the two
  // saves below.
  const auto outcome = core::sync::apply_pulled_records(*sync, *stock, presets, rates, records);
  for (const std::string& note : outcome.notes) log_sync_note(note);

  auto changes = write_pulled_changes(state, *inner, outcome, *stock);
  // Returning here leaves sync.json as it was, even when some of the changed files have already
  // been written.
  if (!changes) return changes;
  // Last, so the pull position moves only once every change is on disk.
  if (auto saved = save_sync_state_or_error(state.data_dir, *sync); !saved) return unexpected(std::move(saved.error()));
  if (!records.empty())
    log_info(sync_target, "sync applied", {{"records", records.size()}, {"cursor", sync->cursor}});
  return changes;
}

expected<forms::SyncChanges, AppError> sync_pushed(AppState& state, std::vector<core::sync::Record> sent,
                                                   std::vector<core::sync::Pushed> answers) {
  if (answers.size() != sent.size())
    return unexpected(new_app_error(
        fmt::format("The server answered {} of {} records. Sync again.", answers.size(), sent.size()),
        ErrorKind::Invalid));
  // Declared outside the block so that it outlives the lock, which is released before sync_apply
  // takes it for itself.
  std::vector<core::sync::Record> kept;
  {
    auto inner = lock_inner(state);
    auto sync = load_sync_state_or_error(state.data_dir);
    if (!sync) return unexpected(std::move(sync.error()));
    auto outcome = core::sync::apply_push_answers(*sync, sent, answers);
    for (const std::string& note : outcome.notes) log_sync_note(note);
    // Must be on disk before sync_apply runs, because that loads sync.json afresh and would
    // otherwise miss the answers and save over them.
    if (auto saved = save_sync_state_or_error(state.data_dir, *sync); !saved)
      return unexpected(std::move(saved.error()));
    kept = std::move(outcome.kept);
  }
  // Runs even when nothing was kept; with no records, sync_apply still saves the sync state but
  // logs nothing.
  return sync_apply(state, std::move(kept));
}

}  // namespace torvane::app
