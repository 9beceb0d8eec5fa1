// The stock inventory as records: sheets and remnants with their reservations,
// the cut history with its layouts, and the inventory that `stock.json` holds.
// Equality is field by field, as the sync merge compares records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "base/uuid.hpp"

namespace torvane::core {

// What a piece is: a full sheet the user added, or an offcut kept from a cut.
enum class StockKind : std::uint8_t { sheet, remnant };
constexpr std::array<std::string_view, 2> enum_names(StockKind) { return {"sheet", "remnant"}; }

// Where a piece stands: can be picked, used up, or thrown out.
enum class StockStatus : std::uint8_t { in_stock, used, scrapped };
constexpr std::array<std::string_view, 3> enum_names(StockStatus) {
  return {"in_stock", "used", "scrapped"};
}

// A piece held for a job.
struct Reservation {
  base::Uuid job_id;
  std::string job_name;  // trimmed
  std::string by;        // trimmed; may be empty
  base::Timestamp at;

  friend bool operator==(const Reservation&, const Reservation&) = default;
};

// One sheet or remnant. Removed items stay as tombstones (`deleted`).
struct StockItem {
  base::Uuid id;
  std::string label;  // "S-0001", "R-0042": made by the system, never changed
  StockKind kind = StockKind::sheet;
  std::string material;
  double thickness_mm = 0;
  double w_mm = 0;
  double l_mm = 0;
  std::string location;
  StockStatus status = StockStatus::in_stock;
  std::optional<base::Uuid> parent;  // the item a remnant was cut from
  std::string notes;
  std::optional<Reservation> reserved;
  base::Timestamp created;
  base::Timestamp updated;
  std::uint32_t rev = 0;  // 1 when made, +1 at every change
  bool deleted = false;

  friend bool operator==(const StockItem&, const StockItem&) = default;
};

// The sheets the user asks to add; the operations make label, kind, status
// and times.
struct NewStock {
  std::string material;
  double thickness_mm = 0;
  double w_mm = 0;
  double l_mm = 0;
  std::string location;
  std::string notes;

  friend bool operator==(const NewStock&, const NewStock&) = default;
};

// How many copies of one part name a cut sheet holds.
struct CutCount {
  std::string name;
  std::uint32_t count = 0;

  friend bool operator==(const CutCount&, const CutCount&) = default;
};

// One distinct shape on a cut sheet: a flat x0, y0, x1, y1, ... outline in mm
// about the shape's own origin.
struct CutShape {
  std::string name;
  std::vector<double> outline;

  friend bool operator==(const CutShape&, const CutShape&) = default;
};

// One placed copy of shapes[shape]: moved to (x_mm, y_mm) after rotating by
// rotation_deg about the shape's origin; never mirrored. The index is not
// checked on reading.
struct CutCopy {
  std::uint32_t shape = 0;
  double x_mm = 0;
  double y_mm = 0;
  double rotation_deg = 0;

  friend bool operator==(const CutCopy&, const CutCopy&) = default;
};

// What lies on a cut sheet.
struct SheetLayout {
  std::vector<CutShape> shapes;
  std::vector<CutCopy> copies;

  friend bool operator==(const SheetLayout&, const SheetLayout&) = default;
};

// One sheet sent, marked as cut, or marked with an unusable area (a nil
// `job_id`). Taken-back records stay as tombstones (`deleted`).
struct CutRecord {
  base::Uuid id;
  base::Uuid job_id;
  std::string job_name;
  std::uint32_t sheet_index = 0;  // from 0
  std::uint32_t sheet_count = 0;
  std::optional<base::Uuid> stock;  // the stock item cut, none when not from stock
  std::string stock_label;          // its label at the time; empty without stock
  std::string preset_name;
  std::string material;
  double thickness_mm = 0;
  std::vector<CutCount> parts;  // per name, in order of first appearance
  bool partial = false;
  std::vector<base::Uuid> remnants;  // the remnant items made, in offcut order
  SheetLayout layout;
  std::optional<base::Uuid> batch;  // shared by the records of one action
  base::Timestamp created;
  base::Timestamp updated;
  std::uint32_t rev = 0;
  bool deleted = false;

  friend bool operator==(const CutRecord&, const CutRecord&) = default;
};

// The stock file as a whole. A default-constructed inventory is the empty one.
struct Inventory {
  std::uint32_t schema = 3;
  std::uint32_t next_sheet = 1;  // the number of the next "S-" label
  std::uint32_t next_remnant = 1;
  std::vector<StockItem> items;     // live and tombstones, in the order made
  std::vector<CutRecord> history;   // likewise

  friend bool operator==(const Inventory&, const Inventory&) = default;
};

// Schema 3, both counters at 1, no items and no history: what the store
// starts from when there is no stock file.
Inventory empty_inventory();

}  // namespace torvane::core
