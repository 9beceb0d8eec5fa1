/*
 * Holds the sync commands and the table that offers them by name. Most follow one path: take the
 * state's lock, load sync.json and where needed the stock, call a core function on the loaded
 * copies, and save what changed. The lock spans the load and the save, so two such commands can't
 * overwrite each other's changes. The files are read afresh on each call, while presets, costs and
 * the machine come from the state in memory.
 */
#include "app/commands/sync_commands.hpp"

#include <array>
#include <utility>

#include "app/commands/machine_commands.hpp"
#include "app/commands/sync_apply.hpp"
#include "base/time.hpp"
#include "core/files/data_file.hpp"
#include "core/stock/stock.hpp"
#include "core/sync/sync_clock.hpp"
#include "core/sync/sync_outbox.hpp"

namespace torvane::app {

// These three specialisations name argument types that the Arg entries of sync_rows use.
template <>
struct FormName<core::sync::Record> {
  static std::string name() { return "Record"; }
};
template <>
struct FormName<core::sync::Pushed> {
  static std::string name() { return "Pushed"; }
};
template <>
struct FormName<base::Timestamp> {
  static std::string name() { return "time"; }
};

// Any load failure becomes an Invalid error carrying the core's own text, so callers can pass it
// straight on.
expected<core::SyncState, AppError> load_sync_state_or_error(const std::filesystem::path& data_dir) {
  auto loaded = core::load_sync_state(data_dir);
  if (!loaded)
    return unexpected(new_app_error(core::settings_load_error_to_string(loaded.error()), ErrorKind::Invalid));
  return std::move(*loaded);
}

expected<void, AppError> save_sync_state_or_error(const std::filesystem::path& data_dir,
                                                  const core::SyncState& sync) {
  if (auto saved = core::save_sync_state(data_dir, sync); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  return {};
}

// Reads under the lock so that the sync state, the stock and the presets in memory belong to the
// same moment. It saves nothing.
expected<forms::SyncInfo, AppError> sync_info(AppState& state) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  forms::SyncInfo info;
  info.company = sync->company;
  // Records are counted as pending only for a computer that has joined a company; otherwise the
  // field keeps its default. The machine goes in as a pointer, null when none is set up.
  if (sync->company)
    info.pending = core::sync::count_pending_sync_records(*sync, *stock, inner->presets, inner->costs,
                                                          inner->machine ? &*inner->machine : nullptr,
                                                          core::sync::service_now(state.data_dir));
  info.sharing_machine = sync->machine_record.has_value();
  info.company_machines = forms::company_machine_list(sync->company_machines);
  info.duplicate_labels = core::find_duplicate_stock_labels(*stock);
  return info;
}

expected<std::int64_t, AppError> sync_cursor(AppState& state) {
  // Every writer replaces sync.json whole, so an unlocked read sees the old
  // or the new file.
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  return sync->cursor;
}

// The company is set on the loaded copy, so a failed save leaves the file's earlier state in
// force.
expected<void, AppError> sync_join(AppState& state, base::Uuid company) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  core::join_company(*sync, company);
  return save_sync_state_or_error(state.data_dir, *sync);
}

expected<void, AppError> sync_forget(AppState& state) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  core::forget_company(*sync);
  if (auto saved = save_sync_state_or_error(state.data_dir, *sync); !saved) return saved;
  // Cleared only after the save succeeded: if sync.json couldn't be written, the company is still
  // joined on disk and the confirmed role stays with it.
  inner->confirmed_role.reset();
  return {};
}

expected<std::vector<core::sync::Record>, AppError> sync_outbox(AppState& state) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  // Without a company there is nothing to send, so the empty list is returned before the stock is
  // read, and a stock file that doesn't load can't fail the call.
  if (!sync->company) return std::vector<core::sync::Record>{};
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  // The arguments match those of count_pending_sync_records in sync_info; keep the two calls
  // alike, so that the pending number is counted from the same data that is sent.
  return core::sync::build_outbox_records(*sync, *stock, inner->presets, inner->costs,
                                          inner->machine ? &*inner->machine : nullptr,
                                          core::sync::service_now(state.data_dir));
}

// Stores the clock measured against the service's time, then corrects stock stamps against that
// same time. The clock is saved first, so it stays saved even if the stock then fails to load.
expected<forms::SyncChanges, AppError> sync_clock(AppState& state, base::Timestamp service_time) {
  auto inner = lock_inner(state);
  const base::Timestamp local = base::timestamp_now();
  if (auto saved = core::sync::save_sync_clock(state.data_dir, core::sync::measured_sync_clock(service_time, local));
      !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  forms::SyncChanges changed;
  // The result says whether any stamp was changed. The stock file is rewritten only then, and the
  // same flag tells the caller that the stock is different.
  changed.stock = core::sync::bring_back_future_stamps(*stock, service_time);
  if (changed.stock)
    if (auto saved = save_inventory_or_error(state.data_dir, *stock); !saved) return unexpected(std::move(saved.error()));
  return changed;
}

// Only reports the labels needed; nothing is reserved or saved until sync_take_labels is called
// with a block.
expected<std::vector<core::LabelNeed>, AppError> sync_label_needs(AppState& state) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  return core::sync_labels_needed(*sync, *stock);
}

expected<void, AppError> sync_take_labels(AppState& state, std::string kind, std::uint32_t start,
                                          std::uint32_t count) {
  auto inner = lock_inner(state);
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  auto stock = load_inventory_or_error(state.data_dir);
  if (!stock) return unexpected(std::move(stock.error()));
  // One call changes both loaded copies, the sync state and the stock, so both files have to be
  // saved for the block to be taken in full.
  core::take_label_block(*sync, *stock, kind, start, count);
  // The stock's next number first: a failure in between leaves a block end
  // unset, which only makes the page fetch a block again.
  if (auto saved = save_inventory_or_error(state.data_dir, *stock); !saved) return saved;
  return save_sync_state_or_error(state.data_dir, *sync);
}

expected<void, AppError> share_machine(AppState& state, bool on) {
  auto inner = lock_inner(state);
  // Checked before any file is read, so a locked computer gets the lock's error and not one about
  // its files.
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  core::set_machine_sharing(*sync, on);
  return save_sync_state_or_error(state.data_dir, *sync);
}

expected<core::MachineProfile, AppError> use_company_machine(AppState& state, std::string id) {
  {
    // The scope frees the lock before adopt_company_machine is called with the state. The admin
    // check is done by then and isn't repeated here.
    auto inner = lock_inner(state);
    // A computer still in its first setup has no machine to protect.
    if (inner->machine)
      if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  }
  // Read without the lock, which works for the reason given in sync_cursor: the file is replaced
  // whole.
  auto sync = load_sync_state_or_error(state.data_dir);
  if (!sync) return unexpected(std::move(sync.error()));
  const auto found = sync->company_machines.find(id);
  if (found == sync->company_machines.end())
    return unexpected(new_app_error_from_str("That machine isn't shared anymore.", ErrorKind::NotFound));
  // The entry found belongs to the local sync state, which lives until this call has returned.
  return adopt_company_machine(state, found->second);
}

namespace {

// The array's size is written out, so it has to grow with each new row: a thirteenth row doesn't
// compile while it says 12. Each row's Arg entries follow the order of the function's parameters
// after the state.
constexpr std::array<CommandRow, 12> sync_rows = {
    command_row<&sync_info, GivenState>("sync_info", Runs::task),
    command_row<&sync_clock, GivenState, Arg<"service_time", base::Timestamp>>("sync_clock", Runs::task),
    command_row<&sync_cursor, GivenState>("sync_cursor", Runs::task),
    command_row<&sync_join, GivenState, Arg<"company", base::Uuid>>("sync_join", Runs::task),
    command_row<&sync_forget, GivenState>("sync_forget", Runs::task),
    command_row<&sync_outbox, GivenState>("sync_outbox", Runs::task),
    command_row<&sync_apply, GivenState, Arg<"records", std::vector<core::sync::Record>>>("sync_apply", Runs::task),
    command_row<&sync_pushed, GivenState, Arg<"sent", std::vector<core::sync::Record>>,
                Arg<"answers", std::vector<core::sync::Pushed>>>("sync_pushed", Runs::task),
    command_row<&sync_label_needs, GivenState>("sync_label_needs", Runs::task),
    command_row<&sync_take_labels, GivenState, Arg<"kind", std::string>, Arg<"start", std::uint32_t>,
                Arg<"count", std::uint32_t>>("sync_take_labels", Runs::task),
    command_row<&share_machine, GivenState, Arg<"on", bool>>("share_machine", Runs::task),
    command_row<&use_company_machine, GivenState, Arg<"id", std::string>>("use_company_machine", Runs::task),
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const CommandRow> sync_commands() { return sync_rows; }

}  // namespace torvane::app
