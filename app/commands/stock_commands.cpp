/*
 * Bodies for keeping the sheet and remnant inventory by hand. Each changing command hands
 * change_inventory a small operation, which edits the loaded inventory in place through one core
 * call; the frame around it supplies the lock, the time stamp and the save. The two reading
 * commands, list_stock and stock_piece, load the file directly and bypass that frame. Load and
 * save failures pass through one converter and stock rule errors through another, so the page
 * receives an AppError either way.
 */
#include "app/commands/stock_commands.hpp"

#include <array>
#include <string>

#include "app/services/log.hpp"
#include "core/stock/stock_cuts.hpp"
#include "geometry/json_pline.hpp"

namespace torvane::app {

// Declared ahead of stock_rows, which names these four types, since a specialisation must precede
// the first use that would instantiate the template.
template <>
struct FormName<core::NewStock> {
  static std::string name() { return "NewStock"; }
};
template <>
struct FormName<core::StockItem> {
  static std::string name() { return "StockItem"; }
};
template <>
struct FormName<forms::ReserveRequest> {
  static std::string name() { return "ReserveRequest"; }
};
template <>
struct FormName<kernel::Rect> {
  static std::string name() { return "Rect"; }
};

namespace {

constexpr std::string_view stock_target = "torvane_app::stock";

}  // namespace

expected<core::Inventory, AppError> load_inventory_or_error(const std::filesystem::path& data_dir) {
  auto inventory = core::load_inventory(data_dir);
  // Every load failure is the file's load error, whose kind is Invalid.
  if (!inventory) return unexpected(app_error_from_settings_write_error(std::move(inventory.error())));
  return std::move(*inventory);
}

expected<void, AppError> save_inventory_or_error(const std::filesystem::path& data_dir,
                                                 const core::Inventory& inventory) {
  // Only the error needs converting; success carries no value, and the caller keeps its inventory
  // to answer with.
  if (auto saved = core::save_inventory(data_dir, inventory); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  return {};
}

expected<core::Inventory, AppError> add_stock(AppState& state, core::NewStock sheets, std::uint32_t count) {
  // The lambda captures the arguments by reference, which holds because change_inventory runs it
  // before returning. The same goes for the operations below.
  return change_inventory(state, [&](AppInner&, core::Inventory& inventory, const base::Timestamp& now) {
    auto added = core::add_stock_sheets(inventory, sheets, count, now);
    // Logged before the save, so also when the save then fails.
    if (added) log_info(stock_target, "added stock", {{"count", std::uint64_t{added->size()}}});
    // The frame looks only at whether this succeeded and drops the added items; the page gets the
    // whole inventory.
    return added;
  });
}

expected<core::Inventory, AppError> update_stock(AppState& state, core::StockItem item) {
  return change_inventory(state, [&](AppInner&, core::Inventory& inventory, const base::Timestamp& now) {
    // The edit happens in the loaded copy, so when it is refused the frame returns before the save
    // and stock.json keeps its old content.
    return core::edit_stock_item(inventory, item, now);
  });
}

expected<core::Inventory, AppError> remove_stock(AppState& state, base::Uuid id) {
  return change_inventory(state, [&](AppInner&, core::Inventory& inventory, const base::Timestamp& now) {
    return core::delete_stock_item(inventory, id, now);
  });
}

expected<core::Inventory, AppError> reserve_stock(AppState& state, forms::ReserveRequest req) {
  return change_inventory(state, [&](AppInner&, core::Inventory& inventory, const base::Timestamp& now) {
    // The request is unpacked here, so the core call takes plain values and doesn't depend on the
    // form type.
    return core::reserve_stock_item(inventory, req.id, req.job_id, req.job_name, req.by, now);
  });
}

expected<core::Inventory, AppError> release_stock(AppState& state, base::Uuid id) {
  return change_inventory(state, [&](AppInner&, core::Inventory& inventory, const base::Timestamp& now) {
    return core::release_stock_item(inventory, id, now);
  });
}

// The clearance is read in the same hold of the lock as the change, so the
// piece's room is judged for the machine in use at the time of the change.
expected<core::Inventory, AppError> set_unavailable(AppState& state, base::Uuid record, kernel::Rect area) {
  return change_inventory(state, [&](AppInner& inner, core::Inventory& inventory, const base::Timestamp& now) {
    return core::set_cut_area_unavailable(inventory, record, area, recut_clearance_mm(inner), now);
  });
}

// Takes the id of a piece, where set_unavailable takes that of a record. The clearance again comes
// from the state under the frame's lock.
expected<core::Inventory, AppError> mark_unavailable(AppState& state, base::Uuid piece, kernel::Rect area) {
  return change_inventory(state, [&](AppInner& inner, core::Inventory& inventory, const base::Timestamp& now) {
    return core::set_piece_area_unavailable(inventory, piece, area, recut_clearance_mm(inner), now);
  });
}

expected<core::Inventory, AppError> list_stock(AppState& state) { return load_inventory_or_error(state.data_dir); }

expected<StockPiece, AppError> stock_piece(AppState& state, base::Uuid id) {
  auto inventory = load_inventory_or_error(state.data_dir);
  if (!inventory) return unexpected(std::move(inventory.error()));
  // The item points into the loaded inventory, which must therefore outlive it; the answer holds
  // its own copy of the item.
  const core::StockItem* item = core::find_live_item(*inventory, id);
  // An unknown id takes the same road as the stock errors of the changing commands, so the page
  // can treat both alike.
  if (!item) return unexpected(app_error_from_stock_error(core::StockError{core::StockError::PieceMissing{}}));
  return stock_piece_answer(*inventory, *item);
}

namespace {

// The names in Arg are separate from the C++ parameter names: "new" feeds the parameter `sheets`,
// which could not be called new, a C++ keyword. What must match the body is the order and the
// types.
constexpr std::array<CommandRow, 9> stock_rows = {
    command_row<&list_stock, GivenState>("list_stock", Runs::task),
    command_row<&add_stock, GivenState, Arg<"new", core::NewStock>, Arg<"count", std::uint32_t>>("add_stock",
                                                                                                 Runs::task),
    command_row<&update_stock, GivenState, Arg<"item", core::StockItem>>("update_stock", Runs::task),
    command_row<&remove_stock, GivenState, Arg<"id", base::Uuid>>("remove_stock", Runs::task),
    command_row<&reserve_stock, GivenState, Arg<"req", forms::ReserveRequest>>("reserve_stock", Runs::task),
    command_row<&release_stock, GivenState, Arg<"id", base::Uuid>>("release_stock", Runs::task),
    command_row<&stock_piece, GivenState, Arg<"id", base::Uuid>>("stock_piece", Runs::task),
    command_row<&set_unavailable, GivenState, Arg<"record", base::Uuid>, Arg<"area", kernel::Rect>>(
        "set_unavailable", Runs::task),
    command_row<&mark_unavailable, GivenState, Arg<"piece", base::Uuid>, Arg<"area", kernel::Rect>>(
        "mark_unavailable", Runs::task),
};

}  // namespace

// A view of the static table, valid for the whole run of the program.
std::span<const CommandRow> stock_commands() { return stock_rows; }

}  // namespace torvane::app
