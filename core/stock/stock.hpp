// The stock inventory's operations that record no cuts: loading and saving
// stock.json, adding sheets with new labels, editing, removing, reserving and
// releasing a piece, and the look-ups. Every operation works on an Inventory
// held by the caller and takes the command's time; a failed operation may
// leave that value changed, and the command then saves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/errors.hpp"
#include "core/stock/stock_records.hpp"

namespace torvane::core {

inline constexpr std::string_view stock_file_name = "stock.json";

// The error of every stock operation.
struct StockError {
  struct PieceMissing {};
  struct PieceUsedUp {
    std::string label;
  };
  struct CutAgain {
    std::string label;
  };
  struct RemnantUsed {
    std::string label;
  };
  struct CutMissing {};
  struct Message {
    std::string text;
  };
  std::variant<PieceMissing, PieceUsedUp, CutAgain, RemnantUsed, CutMissing, Message> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

std::string fmt_stock_error(const StockError& e);
// not_found for a missing piece or cut, invalid for the rest.
AppErrorKind app_error_kind(const StockError& e);

// Where new stock items and cut records get their ids: a fresh v4 UUID in
// the program, a counter in tests.
using StockIdSource = std::function<base::Uuid()>;

// "S-0001", "R-0042", "S-12345".
std::string stock_label(StockKind kind, std::uint32_t counter);

// The first live item or record with the id, in list order.
StockItem* find_live_item(Inventory& inventory, const base::Uuid& id);
const StockItem* find_live_item(const Inventory& inventory, const base::Uuid& id);
CutRecord* find_live_record(Inventory& inventory, const base::Uuid& id);

// One change step of a record: updated = now, rev + 1.
void mark_changed(StockItem& item, const base::Timestamp& now);
void mark_changed(CutRecord& record, const base::Timestamp& now);

// The inventory in `<data folder>/stock.json`; the empty inventory when the
// file is missing. Any other failure is the file's load error.
expected<Inventory, CoreError> load_inventory(const std::filesystem::path& data_folder);
// Validates, then writes stock.json atomically, keeping the earlier file as
// stock.json.bak.
expected<void, CoreError> save_inventory(const std::filesystem::path& data_folder, const Inventory& inventory);

expected<std::vector<StockItem>, StockError> add_stock_sheets(Inventory& inventory, const NewStock& sheets,
                                                               std::uint32_t count, const base::Timestamp& now,
                                                               const StockIdSource& ids = base::fresh_uuid_v4);

// Appends a new in-stock item with the kind's next label; checks nothing.
StockItem new_stock_item(Inventory& inventory, StockKind kind, std::string_view material, double thickness_mm,
                         double w_mm, double l_mm, std::string_view location,
                         const std::optional<base::Uuid>& parent, std::string_view notes,
                         const base::Timestamp& now, const StockIdSource& ids = base::fresh_uuid_v4);

// Takes location, notes, w_mm, l_mm and status from `edited`; ignores the rest.
expected<StockItem, StockError> edit_stock_item(Inventory& inventory, const StockItem& edited,
                                                const base::Timestamp& now);
expected<void, StockError> delete_stock_item(Inventory& inventory, const base::Uuid& id,
                                             const base::Timestamp& now);
// A job holds at most one piece: another piece reserved for the same job is
// released first. The status is not looked at.
expected<StockItem, StockError> reserve_stock_item(Inventory& inventory, const base::Uuid& id,
                                                   const base::Uuid& job_id, std::string_view job_name,
                                                   std::string_view by, const base::Timestamp& now);
expected<void, StockError> release_stock_item(Inventory& inventory, const base::Uuid& id,
                                              const base::Timestamp& now);
// Clears the piece's reservation; false when it held none (nothing changes).
bool clear_reservation(StockItem& item, const base::Timestamp& now);

// Live labels that another live item also carries, ignoring ASCII case; each
// once, spelled as on the first repeat, in the order the repeats were met.
std::vector<std::string> find_duplicate_stock_labels(const Inventory& inventory);

// Same material (trimmed, ASCII case folded) and thickness within 0.05 mm.
bool stock_item_matches(const StockItem& item, std::string_view material, double thickness_mm);

}  // namespace torvane::core
