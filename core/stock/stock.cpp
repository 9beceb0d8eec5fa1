/*
 * Keeps the list of stock pieces in memory and moves it to and from disk. Callers load an
 * Inventory, pass it by reference to the functions that add, edit, delete, reserve or release, and
 * save it as a separate step, since none of those write a file. Items are not erased here:
 * deletion sets a flag, and the look-ups and loops skip flagged items. Changes to an existing item
 * go through mark_changed, so its time and revision move together. Labels for new items come from
 * two counters held in the inventory.
 */
#include "core/stock/stock.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/files.hpp"
#include "base/overloaded.hpp"
#include "base/unicode.hpp"
#include "core/files/atomic_write.hpp"
#include "core/stock/stock_file.hpp"

namespace torvane::core {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Takes the counter's value and raises it; at the largest value it stays
// there rather than wrapping to 0 (the repeat label shows as a duplicate).
std::uint32_t take_counter(std::uint32_t& counter) {
  const std::uint32_t value = counter;
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
  return value;
}

}  // namespace

std::string fmt_stock_error(const StockError& e) {
  // std::visit needs the same result type from every handler, so those that return a literal spell
  // out std::string.
  return std::visit(
      base::Overloaded{
          [](const StockError::PieceMissing&) -> std::string {
            return "That piece isn't in the stock list. Refresh the list and pick it again.";
          },
          [](const StockError::PieceUsedUp& u) {
            return fmt::format("{} was already used up or scrapped. Pick a piece that is still in stock.",
                               u.label);
          },
          [](const StockError::CutAgain& c) {
            return fmt::format("{} was cut again since, so that cut can't be changed or taken back.", c.label);
          },
          [](const StockError::RemnantUsed& r) {
            return fmt::format(
                "{} from that cut is already used or scrapped, so the cut can't be changed or taken back.",
                r.label);
          },
          [](const StockError::CutMissing&) -> std::string {
            return "That cut isn't in the history anymore. Refresh the list.";
          },
          [](const StockError::Message& m) { return m.text; },
      },
      e.value);
}

AppErrorKind app_error_kind(const StockError& e) {
  return e.is<StockError::PieceMissing>() || e.is<StockError::CutMissing>() ? AppErrorKind::not_found
                                                                             : AppErrorKind::invalid;
}

std::string stock_label(StockKind kind, std::uint32_t counter) {
  // Four digits is a minimum width: 42 is padded to 0042, and numbers above 9999 just get longer.
  return fmt::format("{}-{:04}", kind == StockKind::sheet ? "S" : "R", counter);
}

// The pointer leads into inventory.items. Adding an item may move the whole list, so finish with
// the pointer, or copy what is needed, before calling new_stock_item.
StockItem* find_live_item(Inventory& inventory, const base::Uuid& id) {
  for (StockItem& item : inventory.items)
    if (!item.deleted && item.id == id) return &item;
  return nullptr;
}

const StockItem* find_live_item(const Inventory& inventory, const base::Uuid& id) {
  for (const StockItem& item : inventory.items)
    if (!item.deleted && item.id == id) return &item;
  return nullptr;
}

CutRecord* find_live_record(Inventory& inventory, const base::Uuid& id) {
  for (CutRecord& record : inventory.history)
    if (!record.deleted && record.id == id) return &record;
  return nullptr;
}

void mark_changed(StockItem& item, const base::Timestamp& now) {
  item.updated = now;
  ++item.rev;
}

void mark_changed(CutRecord& record, const base::Timestamp& now) {
  record.updated = now;
  ++record.rev;
}

expected<Inventory, CoreError> load_inventory(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / stock_file_name;
  auto bytes = read_data_file(path);
  if (!bytes) return unexpected(CoreError{CoreError::Load{std::move(bytes.error())}});
  // An empty result here means there is no file, which is a normal start and not an error.
  if (!*bytes) return empty_inventory();
  auto inventory = load_inventory_text(**bytes);
  if (!inventory) return unexpected(CoreError{CoreError::Load{SettingsFileError{path, std::move(inventory.error())}}});
  return std::move(*inventory);
}

expected<void, CoreError> save_inventory(const std::filesystem::path& data_folder, const Inventory& inventory) {
  // Runs before encoding and writing, so an inventory that breaks a rule does not replace the file
  // on disk.
  geometry::field_problem_list problems = validate_inventory(inventory);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  auto text = write_inventory_json(inventory);
  if (!text) return unexpected(std::move(text.error()));
  return write_file_atomic(data_folder / stock_file_name, *text, /*skip_backup=*/false);
}

expected<std::vector<StockItem>, StockError> add_stock_sheets(Inventory& inventory, const NewStock& sheets,
                                                               std::uint32_t count, const base::Timestamp& now,
                                                               const StockIdSource& ids) {
  // All the checks come before the first new_stock_item call, because that call raises a counter
  // and appends at once. A refusal here therefore leaves the inventory untouched.
  if (base::trim_white_space(sheets.material).empty())
    return unexpected(StockError{StockError::Message{"Give the material."}});
  // Every comparison with NaN is false, so the negated form refuses NaN sizes as well as zero and
  // negative ones.
  if (!(sheets.thickness_mm > 0 && sheets.w_mm > 0 && sheets.l_mm > 0))
    return unexpected(StockError{StockError::Message{"Thickness, width and length must be above zero."}});
  if (count < 1 || count > 500) return unexpected(StockError{StockError::Message{"Add 1 to 500 sheets at a time."}});
  std::vector<StockItem> made;
  made.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    made.push_back(new_stock_item(inventory, StockKind::sheet, sheets.material, sheets.thickness_mm, sheets.w_mm,
                                  sheets.l_mm, sheets.location, std::nullopt, sheets.notes, now, ids));
  return made;
}

StockItem new_stock_item(Inventory& inventory, StockKind kind, std::string_view material, double thickness_mm,
                         double w_mm, double l_mm, std::string_view location,
                         const std::optional<base::Uuid>& parent, std::string_view notes,
                         const base::Timestamp& now, const StockIdSource& ids) {
  StockItem item;
  item.id = ids();
  // The inner choice yields a reference to one of the two counters, so take_counter raises the
  // field in the inventory itself. With next_sheet at 7 a new sheet gets S-0007 and the field
  // becomes 8, while next_remnant stays as it was.
  item.label = stock_label(
      kind, take_counter(kind == StockKind::sheet ? inventory.next_sheet : inventory.next_remnant));
  item.kind = kind;
  item.material = trimmed(material);
  item.thickness_mm = thickness_mm;
  item.w_mm = w_mm;
  item.l_mm = l_mm;
  item.location = trimmed(location);
  item.status = StockStatus::in_stock;
  item.parent = parent;
  item.notes = trimmed(notes);
  item.created = now;
  item.updated = now;
  item.rev = 1;
  // The list gets its own copy. The returned item stays valid when the list grows, but changing it
  // does not reach the inventory.
  inventory.items.push_back(item);
  return item;
}

expected<StockItem, StockError> edit_stock_item(Inventory& inventory, const StockItem& edited,
                                                const base::Timestamp& now) {
  // As when adding sheets, NaN fails this test too. It comes before the look-up, so a bad size is
  // reported even for an unknown id.
  if (!(edited.w_mm > 0 && edited.l_mm > 0))
    return unexpected(StockError{StockError::Message{"Width and length must be above zero."}});
  StockItem* item = find_live_item(inventory, edited.id);
  if (item == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  item->location = trimmed(edited.location);
  item->notes = trimmed(edited.notes);
  item->w_mm = edited.w_mm;
  item->l_mm = edited.l_mm;
  // Taken as given, with no check of the step from the old status: an edit can put a used piece
  // back in stock.
  item->status = edited.status;
  mark_changed(*item, now);
  return *item;
}

expected<void, StockError> delete_stock_item(Inventory& inventory, const base::Uuid& id,
                                             const base::Timestamp& now) {
  StockItem* item = find_live_item(inventory, id);
  if (item == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  // The item keeps its place, label and reservation; from here on find_live_item passes over it,
  // so deleting it again gives PieceMissing.
  item->deleted = true;
  mark_changed(*item, now);
  return {};
}

bool clear_reservation(StockItem& item, const base::Timestamp& now) {
  // Leaving before mark_changed keeps the revision still when there is nothing to clear, so
  // releasing a piece twice raises rev once.
  if (!item.reserved) return false;
  item.reserved.reset();
  mark_changed(item, now);
  return true;
}

expected<StockItem, StockError> reserve_stock_item(Inventory& inventory, const base::Uuid& id,
                                                   const base::Uuid& job_id, std::string_view job_name,
                                                   std::string_view by, const base::Timestamp& now) {
  StockItem* item = find_live_item(inventory, id);
  if (item == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  // The chosen piece is left out by address. Reserving it again for the same job then counts as
  // one change, with rev up by 1, where clearing it first would make it 2.
  for (StockItem& other : inventory.items)
    if (&other != item && !other.deleted && other.reserved && other.reserved->job_id == job_id)
      clear_reservation(other, now);
  // Replaces whatever reservation the piece had, including one held by another job.
  item->reserved = Reservation{job_id, trimmed(job_name), trimmed(by), now};
  mark_changed(*item, now);
  return *item;
}

expected<void, StockError> release_stock_item(Inventory& inventory, const base::Uuid& id,
                                              const base::Timestamp& now) {
  StockItem* item = find_live_item(inventory, id);
  if (item == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  // The result is ignored on purpose of the contract here: releasing a piece that holds no
  // reservation still succeeds.
  clear_reservation(*item, now);
  return {};
}

std::vector<std::string> find_duplicate_stock_labels(const Inventory& inventory) {
  std::unordered_set<std::string> keys;
  std::vector<std::string> repeats;
  for (const StockItem& item : inventory.items) {
    if (item.deleted) continue;
    // insert reports true for a label not met before, so only repeats get past this line. The
    // labels S-0001, s-0001, S-0001 give the single entry s-0001, since the third matches one
    // already listed.
    if (keys.insert(base::ascii_upper(item.label)).second) continue;
    bool listed = false;
    for (const std::string& r : repeats) listed = listed || base::equal_ignoring_ascii_case(r, item.label);
    if (!listed) repeats.push_back(item.label);
  }
  return repeats;
}

bool stock_item_matches(const StockItem& item, std::string_view material, double thickness_mm) {
  // For a wanted thickness of 3.0 an item of 3.04 matches and one of 3.06 does not. A NaN
  // thickness on either side matches nothing.
  return base::equal_ignoring_ascii_case(base::trim_white_space(item.material), base::trim_white_space(material)) &&
         std::fabs(item.thickness_mm - thickness_mm) <= 0.05;
}

}  // namespace torvane::core
