// Recording what was cut from the stock and changing it afterwards: one cut
// sheet becomes a cut record (with its offcuts made remnants), a send records
// every sheet of a job (replacing the job's earlier send and choosing a piece
// per sheet), and cuts are checked and taken back, copies uncut, and unusable
// areas of a piece kept as cut records of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_records.hpp"
#include "kernel/pline.hpp"

namespace torvane::core {

// A piece a sheet's program cuts off for later use, in sheet millimetres.
struct Offcut {
  std::string name;
  kernel::Rect rect;
  friend bool operator==(const Offcut&, const Offcut&) = default;
};

// One sheet to record.
struct SheetCut {
  std::string job_name;
  std::string preset_name;
  std::string material;  // the piece's when cut from one, else the job's
  SheetLayout layout;
  std::vector<Offcut> offcuts;
  base::Uuid job_id;
  double thickness_mm = 0;
  std::uint32_t sheet_index = 0;
  std::uint32_t sheet_count = 0;
  std::optional<base::Uuid> stock;
  friend bool operator==(const SheetCut&, const SheetCut&) = default;
};

// A job sent to the table: one layout per sheet, sheet 0 first.
struct SentJob {
  base::Uuid job_id;
  std::string job_name;
  std::string preset_name;
  std::string material;
  double thickness_mm = 0;
  double sheet_w_mm = 0;
  double sheet_l_mm = 0;
  std::size_t sheet_cut_count = 0;  // earlier cuts shown on the job's sheet
  std::optional<base::Uuid> stock;  // the piece chosen for the job
  std::vector<SheetLayout> sheets;
  std::vector<std::vector<Offcut>> offcuts;  // per sheet; may be shorter than sheets
  friend bool operator==(const SentJob&, const SentJob&) = default;
};

struct RecordedCuts {
  std::vector<CutRecord> records;  // in sheet order
  bool replaced = false;           // an earlier record was taken back
  friend bool operator==(const RecordedCuts&, const RecordedCuts&) = default;
};

// A record's batch when it has one, else its own id.
base::Uuid batch_key(const CutRecord& record);

// Copies per shape name, in order of first appearance; copies naming no
// shape are not counted.
std::vector<CutCount> count_cut_parts(const SheetLayout& layout);

expected<CutRecord, StockError> record_sheet_cut(Inventory& inventory, const SheetCut& sheet,
                                                 const base::Uuid& batch, double clearance_mm,
                                                 const base::Timestamp& now,
                                                 const StockIdSource& ids = base::fresh_uuid_v4);

// The live records with that batch key, in history order.
std::vector<base::Uuid> collect_batch_ids(std::span<const CutRecord> history, const base::Uuid& key);

// Whether every record of the list can be taken back together.
expected<void, StockError> check_take_back(const Inventory& inventory, std::span<const base::Uuid> record_ids);

// Takes back one checked record: it and its remnants become tombstones and
// its piece is refreshed. An id without a live record changes nothing.
void take_back_cut(Inventory& inventory, const base::Uuid& record_id, double clearance_mm,
                   const base::Timestamp& now);

// One piece per sheet: sheet 0 the first piece when given, every other sheet
// the oldest never-cut matching sheet not picked yet (smallest label on a
// tie), or none. `picked` gains every piece chosen.
std::vector<std::optional<base::Uuid>> pick_stock_pieces(const Inventory& inventory, const SentJob& job,
                                                         const std::optional<base::Uuid>& first_piece,
                                                         std::vector<base::Uuid>& picked);

expected<RecordedCuts, StockError> record_sent_sheets(Inventory& inventory, const SentJob& job, bool replace,
                                                      double clearance_mm, const base::Timestamp& now,
                                                      const StockIdSource& ids = base::fresh_uuid_v4);

// One sheet marked as cut, joining the batch of the record it replaces.
expected<RecordedCuts, StockError> mark_sheet_cut(Inventory& inventory, const SheetCut& sheet,
                                                  const std::optional<base::Uuid>& replaces, double clearance_mm,
                                                  const base::Timestamp& now,
                                                  const StockIdSource& ids = base::fresh_uuid_v4);

// Checks the whole list, then takes every record back in list order.
expected<void, StockError> take_back_cut_records(Inventory& inventory, std::span<const base::Uuid> record_ids,
                                                 double clearance_mm, const base::Timestamp& now);

// Removes one part copy from a record; a record left without copies becomes
// a tombstone. The copy of a remnant the cut made can't be removed this way.
expected<void, StockError> uncut_copy_from_record(Inventory& inventory, const base::Uuid& record_id,
                                                  std::uint32_t copy_index, double clearance_mm,
                                                  const base::Timestamp& now);

// The area clipped to the piece as a one-copy "Unavailable" layout; refused
// when less than 0.5 mm of it lies on the piece either way.
expected<SheetLayout, StockError> check_area_on_piece(const StockItem& piece, const kernel::Rect& area);

expected<CutRecord, StockError> set_piece_area_unavailable(Inventory& inventory, const base::Uuid& piece_id,
                                                           const kernel::Rect& area, double clearance_mm,
                                                           const base::Timestamp& now,
                                                           const StockIdSource& ids = base::fresh_uuid_v4);

// Moves the area of an unusable-area record; the piece's status is not checked.
expected<CutRecord, StockError> set_cut_area_unavailable(Inventory& inventory, const base::Uuid& record_id,
                                                         const kernel::Rect& area, double clearance_mm,
                                                         const base::Timestamp& now);

}  // namespace torvane::core
