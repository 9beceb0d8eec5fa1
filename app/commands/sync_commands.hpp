// The native half of company sharing: the sync bookkeeping in sync.json
// (joining and leaving a company, the pull position, the outbox, the stock
// label blocks, sharing the machine in use, taking over a company machine).
// Nothing is cached: every call reads sync.json (and stock.json where it
// needs the stock) afresh, and writes back what it changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/services/state.hpp"
#include "app/commands/stock_commands.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "core/machine/machine.hpp"
#include "core/stock/stock_records.hpp"
#include "core/sync/sync_records.hpp"
#include "core/sync/sync_state.hpp"

namespace torvane::app {

// sync.json, or the empty state when there is none; a file that cannot be
// used is Invalid with the load error's own text. Takes no lock.
expected<core::SyncState, AppError> load_sync_state_or_error(const std::filesystem::path& data_dir);

// Writes sync.json; the store's error converted.
expected<void, AppError> save_sync_state_or_error(const std::filesystem::path& data_dir,
                                                  const core::SyncState& sync);

// The state of sharing; writes nothing. The pending count is 0 outside a company.
expected<forms::SyncInfo, AppError> sync_info(AppState& state);

// The pull position, read without the state's lock.
expected<std::int64_t, AppError> sync_cursor(AppState& state);

// Rewrites sync.json also when the company is the one joined already.
expected<void, AppError> sync_join(AppState& state, base::Uuid company);

// Leaves the company; the confirmed role is dropped only once sync.json is written.
expected<void, AppError> sync_forget(AppState& state);

// Measures how far this computer's clock is off the service's, given the
// service's time now, and keeps the offset in sync_clock.json; the stock
// changes and outbox records are stamped in the service's time from then on.
// Stamps of stock items and cut records that lie ahead of the service's time
// are brought back to it (the stock changed then).
expected<forms::SyncChanges, AppError> sync_clock(AppState& state, base::Timestamp service_time);

// The records to push; empty, without reading stock.json, outside a company.
expected<std::vector<core::sync::Record>, AppError> sync_outbox(AppState& state);

expected<std::vector<core::LabelNeed>, AppError> sync_label_needs(AppState& state);

// Stores a fetched block of label numbers for kind "S" or "R" (any other
// kind changes no number); writes stock.json, then sync.json.
expected<void, AppError> sync_take_labels(AppState& state, std::string kind, std::uint32_t start,
                                          std::uint32_t count);

// Turns the sharing of the machine in use on or off; admin lock.
expected<void, AppError> share_machine(AppState& state, bool on);

// Makes the company machine with this record id the machine in use. The
// admin lock applies only while a machine is in use; sync.json is read
// outside the state's lock.
expected<core::MachineProfile, AppError> use_company_machine(AppState& state, std::string id);

// The rows of the sync commands, share_machine and use_company_machine.
std::span<const CommandRow> sync_commands();

}  // namespace torvane::app
