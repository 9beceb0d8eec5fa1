// The commands that keep the sheet and remnant inventory by hand, and the
// frame every change of stock.json runs in: under one hold of the state's
// lock the file is loaded, changed and saved whole, so a failed change or
// save leaves the file as it was and two changes never overwrite each other.
#pragma once

#include <concepts>
#include <filesystem>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/app_error.hpp"
#include "app/forms/stock_forms.hpp"
#include "app/services/state.hpp"
#include "app/commands/stock_answers.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock.hpp"
#include "core/sync/sync_clock.hpp"
#include "kernel/pline.hpp"

namespace torvane::app {

// The one road of the commands to stock.json. Loading: a missing file is
// the empty inventory and nothing is written; every load failure (an
// unreadable file as much as a damaged one) is Invalid with the load error's
// text. Takes no lock.
expected<core::Inventory, AppError> load_inventory_or_error(const std::filesystem::path& data_dir);

// Validates and writes stock.json whole: Io when writing failed, Invalid
// when the inventory breaks the stock rules.
expected<void, AppError> save_inventory_or_error(const std::filesystem::path& data_dir,
                                                 const core::Inventory& inventory);

// What a change made, beside the inventory as it was saved.
template <class R>
struct StockChanged {
  core::Inventory inventory;
  R result;
};

template <class Change>
using stock_change_result_t =
    typename std::invoke_result_t<Change&, AppInner&, core::Inventory&, const base::Timestamp&>::value_type;

// The load-change-save frame. `change(inner, inventory, now)` returns
// expected<R, AppError>; it runs with the state's lock held (`inner` is the
// state behind it) and may log what it did before the save. stock.json is
// written only when the change succeeded, and the lock is released only
// after the save.
template <class Change>
expected<StockChanged<stock_change_result_t<Change>>, AppError> change_stock_file(AppState& state,
                                                                                   Change&& change) {
  using R = stock_change_result_t<Change>;
  auto inner = lock_inner(state);
  auto inventory = load_inventory_or_error(state.data_dir);
  if (!inventory) return unexpected(std::move(inventory.error()));
  // Changes travel to the company, so they are stamped in its service's time.
  const base::Timestamp now = core::sync::service_now(state.data_dir);
  expected<R, AppError> result = change(*inner, *inventory, now);
  if (!result) return unexpected(std::move(result.error()));
  if (auto saved = save_inventory_or_error(state.data_dir, *inventory); !saved) return unexpected(std::move(saved.error()));
  return StockChanged<R>{std::move(*inventory), std::move(*result)};
}

// The frame over one core operation whose StockError becomes the app error;
// what the operation gives back is dropped and the answer is the inventory.
template <class Operation>
expected<core::Inventory, AppError> change_inventory(AppState& state, Operation&& operation) {
  auto changed = change_stock_file(
      state, [&](AppInner& inner, core::Inventory& inventory, const base::Timestamp& now)
                 -> expected<std::monostate, AppError> {
        auto done = operation(inner, inventory, now);
        if (!done) return unexpected(app_error_from_stock_error(done.error()));
        return std::monostate{};
      });
  if (!changed) return unexpected(std::move(changed.error()));
  return std::move(changed->inventory);
}

// The bodies of the inventory commands; each answers the whole inventory as
// saved.
expected<core::Inventory, AppError> add_stock(AppState& state, core::NewStock sheets, std::uint32_t count);
expected<core::Inventory, AppError> update_stock(AppState& state, core::StockItem item);
expected<core::Inventory, AppError> remove_stock(AppState& state, base::Uuid id);
// A job holds one piece: the job's other reservation moves to this piece.
expected<core::Inventory, AppError> reserve_stock(AppState& state, forms::ReserveRequest req);
expected<core::Inventory, AppError> release_stock(AppState& state, base::Uuid id);
// Moves the area of an unusable-area record.
expected<core::Inventory, AppError> set_unavailable(AppState& state, base::Uuid record, kernel::Rect area);
// Sets an area of the piece aside as unusable, clipped to the piece.
expected<core::Inventory, AppError> mark_unavailable(AppState& state, base::Uuid piece, kernel::Rect area);

// The whole inventory as stock.json holds it; no lock, nothing written.
expected<core::Inventory, AppError> list_stock(AppState& state);
// One live piece with the outlines cut from it; no lock, nothing written.
expected<StockPiece, AppError> stock_piece(AppState& state, base::Uuid id);

// The rows of the stock commands built so far.
std::span<const CommandRow> stock_commands();

}  // namespace torvane::app
