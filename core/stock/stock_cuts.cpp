/*
 * Records which sheets were cut, replaces or takes back those records, and marks an area of a
 * piece as unavailable by storing it as a cut. Everything happens in the caller's Inventory:
 * recording appends remnants and a record, taking back flags both as deleted, and each change to a
 * record that names a piece ends with refresh_piece for that piece. Records sent together share a
 * batch id, which is the unit a repeated send replaces. check_take_back has to pass before
 * take_back_cut, which does not repeat its tests.
 */
#include "core/stock/stock_cuts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "core/stock/stock_room.hpp"

namespace torvane::core {

namespace {

constexpr std::uint32_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view unavailable_name = "Unavailable";

// Stops at the largest value instead of wrapping, so a huge count cannot turn into a small one.
std::uint32_t limited_u32(std::size_t n) { return n > max_u32 ? max_u32 : static_cast<std::uint32_t>(n); }

// Corners as x, y pairs around the origin: hx 10 and hy 5 give (-10,-5), (10,-5), (10,5), (-10,5).
// Because the shape is centred, the position of its copy is the centre of the rectangle on the
// sheet.
std::vector<double> centred_rectangle(double hx, double hy) { return {-hx, -hy, hx, -hy, hx, hy, -hx, hy}; }

// Counterpart of the public look-up for callers that hold a const Inventory, such as
// check_take_back.
const CutRecord* find_live_record(const Inventory& inventory, const base::Uuid& id) {
  for (const CutRecord& record : inventory.history)
    if (!record.deleted && record.id == id) return &record;
  return nullptr;
}

// The shapes from this index on are the remnant rectangles the record's cut
// made: record_sheet_cut appends one per remnant after the part shapes.
std::size_t first_remnant_shape(const CutRecord& record) {
  // With 5 shapes and 2 remnants the result is 3, so shapes 3 and 4 are the remnants. The min
  // keeps the subtraction from wrapping when a record lists more remnants than shapes; the result
  // is then 0.
  const std::size_t shapes = record.layout.shapes.size();
  return shapes - std::min(record.remnants.size(), shapes);
}

// count_cut_parts over the copies of part shapes only.
std::vector<CutCount> count_part_copies(const CutRecord& record) {
  SheetLayout parts_only;
  // The shapes are taken over whole although the copies are filtered, because copy.shape is an
  // index into this list.
  parts_only.shapes = record.layout.shapes;
  const std::size_t first_remnant = first_remnant_shape(record);
  for (const CutCopy& copy : record.layout.copies)
    if (copy.shape < first_remnant) parts_only.copies.push_back(copy);
  return count_cut_parts(parts_only);
}

std::size_t placed_cut_count(const Inventory& inventory, const base::Uuid& piece_id) {
  return collect_cut_outlines_of_piece(inventory.history, piece_id).size();
}

bool within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// A record without a batch acts as a batch of one under its own id.
base::Uuid batch_key(const CutRecord& record) { return record.batch.value_or(record.id); }

// Groups by shape name, not by shape index: two shapes that share a name, with 2 and 3 copies,
// give one entry of 5. Entries stand in the order their names are first met.
std::vector<CutCount> count_cut_parts(const SheetLayout& layout) {
  std::vector<CutCount> counts;
  for (const CutCopy& copy : layout.copies) {
    // Such a copy points past the shape list and has no name to count under, so it is left out.
    if (copy.shape >= layout.shapes.size()) continue;
    const std::string& name = layout.shapes[copy.shape].name;
    auto found = std::find_if(counts.begin(), counts.end(), [&](const CutCount& c) { return c.name == name; });
    if (found != counts.end())
      ++found->count;
    else
      counts.push_back(CutCount{name, 1});
  }
  return counts;
}

expected<CutRecord, StockError> record_sheet_cut(Inventory& inventory, const SheetCut& sheet,
                                                 const base::Uuid& batch, double clearance_mm,
                                                 const base::Timestamp& now, const StockIdSource& ids) {
  std::string label, location;
  if (sheet.stock) {
    // The piece is tested before anything is added, so a refusal leaves the inventory as it was.
    const StockItem* piece = find_live_item(inventory, *sheet.stock);
    if (piece == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
    if (piece->status != StockStatus::in_stock) return unexpected(StockError{StockError::PieceUsedUp{piece->label}});
    // Copied out of the item because new_stock_item below appends to inventory.items, which may
    // move the items and leave piece dangling.
    label = piece->label;
    location = piece->location;
  }

  CutRecord record;
  // Counted from the incoming layout, before the remnant rectangles join the record's own copy, so
  // remnants do not show up as parts.
  record.parts = count_cut_parts(sheet.layout);
  record.layout = sheet.layout;
  for (const Offcut& offcut : sheet.offcuts) {
    const kernel::Rect& r = offcut.rect;
    // Rounds the remnant's size to a thousandth: an extent of 100.0004 becomes 100. The rectangle
    // added to the layout below keeps the exact extents.
    const double width = std::round((r.max.x - r.min.x) * 1000.0) / 1000.0;
    const double length = std::round((r.max.y - r.min.y) * 1000.0) / 1000.0;
    const StockItem remnant =
        new_stock_item(inventory, StockKind::remnant, sheet.material, sheet.thickness_mm, width, length, location,
                       sheet.stock, fmt::format("Cut for {}.", offcut.name), now, ids);
    // Each remnant adds one shape, one copy and one id, in the same order. These shapes must stay
    // last in the list, since first_remnant_shape finds them by counting back from the end. An
    // offcut from x 100 to 300 gives a half width of 100 and a copy at x 200.
    record.layout.shapes.push_back(CutShape{fmt::format("{} for {}", remnant.label, offcut.name),
                                            centred_rectangle((r.max.x - r.min.x) / 2, (r.max.y - r.min.y) / 2)});
    record.layout.copies.push_back(CutCopy{limited_u32(record.layout.shapes.size() - 1), (r.min.x + r.max.x) / 2,
                                           (r.min.y + r.max.y) / 2, 0.0});
    record.remnants.push_back(remnant.id);
  }

  // Drawn after the remnants' ids, an order that shows when the id source is a counter.
  record.id = ids();
  record.job_id = sheet.job_id;
  record.job_name = sheet.job_name;
  record.sheet_index = sheet.sheet_index;
  record.sheet_count = sheet.sheet_count;
  record.stock = sheet.stock;
  record.stock_label = label;
  record.preset_name = sheet.preset_name;
  record.material = sheet.material;
  record.thickness_mm = sheet.thickness_mm;
  record.partial = false;
  record.batch = batch;
  record.created = now;
  record.updated = now;
  record.rev = 1;
  inventory.history.push_back(record);
  // Comes after the push so that refresh_piece is given an inventory that already holds this cut.
  if (sheet.stock) refresh_piece(inventory, *sheet.stock, clearance_mm, now);
  return record;
}

std::vector<base::Uuid> collect_batch_ids(std::span<const CutRecord> history, const base::Uuid& key) {
  std::vector<base::Uuid> ids;
  for (const CutRecord& record : history)
    if (!record.deleted && batch_key(record) == key) ids.push_back(record.id);
  return ids;
}

// Only reads, so a whole list can be tested before the first record is changed. The list matters
// as a set: records in it do not block each other.
expected<void, StockError> check_take_back(const Inventory& inventory, std::span<const base::Uuid> record_ids) {
  auto listed = [&](const base::Uuid& id) {
    return std::find(record_ids.begin(), record_ids.end(), id) != record_ids.end();
  };
  for (const base::Uuid& id : record_ids) {
    const CutRecord* record = find_live_record(inventory, id);
    if (record == nullptr) return unexpected(StockError{StockError::CutMissing{}});
    if (record->stock) {
      // A later cut from the same piece blocks this one unless it is listed too. With cuts at 9:00
      // and 10:00, taking back the first alone is refused, while both together pass. Equal times
      // do not block, so records written with the same now do not stand in each other's way.
      for (const CutRecord& other : inventory.history)
        if (!other.deleted && other.stock == record->stock && other.created > record->created && !listed(other.id))
          return unexpected(StockError{StockError::CutAgain{record->stock_label}});
    }
    for (const base::Uuid& remnant_id : record->remnants) {
      const StockItem* remnant = find_live_item(inventory, remnant_id);
      // A remnant that has been deleted does not block, and neither does a reserved one that is
      // still in stock.
      if (remnant != nullptr && remnant->status != StockStatus::in_stock)
        return unexpected(StockError{StockError::RemnantUsed{remnant->label}});
    }
  }
  return {};
}

void take_back_cut(Inventory& inventory, const base::Uuid& record_id, double clearance_mm,
                   const base::Timestamp& now) {
  CutRecord* record = find_live_record(inventory, record_id);
  // An id listed twice ends here the second time, so the record's revision is raised only once.
  if (record == nullptr) return;
  // The record and its remnants are flagged before the refresh at the end, so refresh_piece is
  // given the inventory without this cut.
  record->deleted = true;
  mark_changed(*record, now);
  const std::vector<base::Uuid> remnants = record->remnants;
  const std::optional<base::Uuid> piece = record->stock;
  for (const base::Uuid& remnant_id : remnants)
    if (StockItem* remnant = find_live_item(inventory, remnant_id)) {
      remnant->deleted = true;
      mark_changed(*remnant, now);
    }
  if (piece) refresh_piece(inventory, *piece, clearance_mm, now);
}

// Gives one entry per sheet, in sheet order, empty where nothing fits. picked works both ways: ids
// already in it are passed over, and each new choice is added, so no piece is chosen twice.
// first_piece is not added here, so the caller must put it in picked beforehand.
std::vector<std::optional<base::Uuid>> pick_stock_pieces(const Inventory& inventory, const SentJob& job,
                                                         const std::optional<base::Uuid>& first_piece,
                                                         std::vector<base::Uuid>& picked) {
  // Pieces with a live record are not offered, and that includes a piece whose only record marks
  // an area as unavailable.
  std::set<base::Uuid> cut_from;
  for (const CutRecord& record : inventory.history)
    if (!record.deleted && record.stock) cut_from.insert(*record.stock);
  const std::string_view material = base::trim_white_space(job.material);

  auto best_pickable = [&]() -> const StockItem* {
    const StockItem* best = nullptr;
    for (const StockItem& item : inventory.items) {
      if (item.deleted || item.kind != StockKind::sheet || item.status != StockStatus::in_stock) continue;
      if (std::find(picked.begin(), picked.end(), item.id) != picked.end() || cut_from.count(item.id)) continue;
      if (!base::equal_ignoring_ascii_case(base::trim_white_space(item.material), material)) continue;
      // Width is compared with width and length with length, with no turning: a piece of 1000 by
      // 2000 does not fit a sheet of 2000 by 1000.
      if (!within(item.thickness_mm, job.thickness_mm, 0.05) || !within(item.w_mm, job.sheet_w_mm, 0.5) ||
          !within(item.l_mm, job.sheet_l_mm, 0.5))
        continue;
      // The oldest sheet wins. Sheets added by one command share their time, so the label decides
      // between them; it compares as text, and the zero padding puts S-0002 before S-0010.
      if (best == nullptr || item.created < best->created ||
          (item.created == best->created && item.label < best->label))
        best = &item;
    }
    return best;
  };

  std::vector<std::optional<base::Uuid>> pieces;
  pieces.reserve(job.sheets.size());
  for (std::size_t i = 0; i < job.sheets.size(); ++i) {
    // The caller's piece goes to the first sheet as it stands. The tests for kind, size and
    // earlier cuts do not apply to it, so it may be a remnant.
    if (i == 0 && first_piece) {
      pieces.push_back(first_piece);
      continue;
    }
    const StockItem* best = best_pickable();
    if (best == nullptr) {
      pieces.push_back(std::nullopt);
      continue;
    }
    picked.push_back(best->id);
    pieces.push_back(best->id);
  }
  return pieces;
}

expected<RecordedCuts, StockError> record_sent_sheets(Inventory& inventory, const SentJob& job, bool replace,
                                                      double clearance_mm, const base::Timestamp& now,
                                                      const StockIdSource& ids) {
  RecordedCuts result;

  // A: replace the job's earlier send, unless it can't be taken back or the
  // job's sheet already shows it as cut.
  if (replace && !inventory.history.empty()) {
    const CutRecord* newest = nullptr;
    // With equal times >= lets the later entry in the history win.
    for (const CutRecord& record : inventory.history)
      if (!record.deleted && record.job_id == job.job_id && (newest == nullptr || record.created >= newest->created))
        newest = &record;
    if (newest != nullptr) {
      const base::Uuid key = batch_key(*newest);
      bool shown_on_sheet = false;
      // Equal counts mean that the job's sheet shows as many cuts as are recorded on the piece. If
      // the earlier send is among those records, this send is a further cut beside it, and the
      // earlier one has to stay. With a sheet_cut_count of 0 this test is skipped and the earlier
      // send may be replaced.
      if (job.stock && job.sheet_cut_count > 0 && placed_cut_count(inventory, *job.stock) == job.sheet_cut_count)
        for (const CutRecord& record : inventory.history)
          shown_on_sheet = shown_on_sheet || (!record.deleted && record.stock == job.stock && batch_key(record) == key);
      if (!shown_on_sheet) {
        const std::vector<base::Uuid> batch = collect_batch_ids(inventory.history, key);
        // A refusal is not passed on as an error: the earlier records stay and the new ones are
        // added beside them.
        if (check_take_back(inventory, batch)) {
          for (const base::Uuid& id : batch) take_back_cut(inventory, id, clearance_mm, now);
          result.replaced = true;
        }
      }
    }
  }

  // B: a piece per sheet.
  const base::Uuid batch = ids();
  const std::uint32_t sheet_count = limited_u32(job.sheets.size());
  // Without job.stock every entry stays empty, and the sheets are recorded with no piece.
  std::vector<std::optional<base::Uuid>> pieces(job.sheets.size());
  if (job.stock) {
    std::optional<base::Uuid> first;
    const StockItem* chosen = find_live_item(inventory, *job.stock);
    // The job's piece is used only while its recorded cuts match what the job's sheet shows.
    // Otherwise first stays empty and the first sheet is picked like the rest. The count is taken
    // after step A, so it reflects any replacement made there.
    if (chosen != nullptr && chosen->status == StockStatus::in_stock &&
        placed_cut_count(inventory, chosen->id) == job.sheet_cut_count)
      first = chosen->id;
    std::vector<base::Uuid> picked;
    if (first) picked.push_back(*first);
    pieces = pick_stock_pieces(inventory, job, first, picked);
  }

  // C: record the sheets.
  for (std::size_t i = 0; i < job.sheets.size(); ++i) {
    SheetCut sheet;
    sheet.job_name = job.job_name;
    sheet.preset_name = job.preset_name;
    sheet.material = job.material;
    sheet.thickness_mm = job.thickness_mm;
    // The piece's own values go before the job's, since a match allows some difference: a job of
    // 3.0 mm on a piece of 3.04 mm is recorded as 3.04, and its remnants take over that thickness.
    if (pieces[i])
      if (const StockItem* piece = find_live_item(inventory, *pieces[i])) {
        sheet.material = piece->material;
        sheet.thickness_mm = piece->thickness_mm;
      }
    sheet.layout = job.sheets[i];
    // The offcut list may be shorter than the sheet list; sheets past its end make no remnants.
    if (i < job.offcuts.size()) sheet.offcuts = job.offcuts[i];
    sheet.job_id = job.job_id;
    sheet.sheet_index = limited_u32(i);
    sheet.sheet_count = sheet_count;
    sheet.stock = pieces[i];
    auto record = record_sheet_cut(inventory, sheet, batch, clearance_mm, now, ids);
    // Nothing is rolled back here: a replacement from step A and the sheets already recorded stay
    // in the inventory.
    if (!record) return unexpected(std::move(record.error()));
    result.records.push_back(std::move(*record));
  }
  return result;
}

expected<RecordedCuts, StockError> mark_sheet_cut(Inventory& inventory, const SheetCut& sheet,
                                                  const std::optional<base::Uuid>& replaces, double clearance_mm,
                                                  const base::Timestamp& now, const StockIdSource& ids) {
  base::Uuid batch;
  if (replaces) {
    const base::Uuid one[] = {*replaces};
    // Only this one record is listed, so a later live cut from the same piece refuses the change
    // even if it belongs to the same batch.
    if (auto checked = check_take_back(inventory, one); !checked) return unexpected(std::move(checked.error()));
    const CutRecord* replaced = find_live_record(inventory, *replaces);
    if (replaced == nullptr) return unexpected(StockError{StockError::CutMissing{}});
    // The new record joins the batch of the one it replaces, so a later send of the job still
    // finds the whole set under one key.
    batch = batch_key(*replaced);
    take_back_cut(inventory, *replaces, clearance_mm, now);
  } else {
    batch = ids();
  }
  auto record = record_sheet_cut(inventory, sheet, batch, clearance_mm, now, ids);
  if (!record) return unexpected(std::move(record.error()));
  return RecordedCuts{{std::move(*record)}, replaces.has_value()};
}

expected<void, StockError> take_back_cut_records(Inventory& inventory, std::span<const base::Uuid> record_ids,
                                                 double clearance_mm, const base::Timestamp& now) {
  // The full list is checked before any record is touched, so a refusal changes nothing. An empty
  // list succeeds.
  if (auto checked = check_take_back(inventory, record_ids); !checked) return checked;
  for (const base::Uuid& id : record_ids) take_back_cut(inventory, id, clearance_mm, now);
  return {};
}

expected<void, StockError> uncut_copy_from_record(Inventory& inventory, const base::Uuid& record_id,
                                                  std::uint32_t copy_index, double clearance_mm,
                                                  const base::Timestamp& now) {
  CutRecord* record = find_live_record(inventory, record_id);
  if (record == nullptr || copy_index >= record->layout.copies.size())
    return unexpected(StockError{StockError::CutMissing{}});
  // Removing a remnant's rectangle would free its area on the piece while
  // the remnant cut from it stays in stock; only taking the cut back may.
  const CutCopy& copy = record->layout.copies[copy_index];
  if (copy.shape < record->layout.shapes.size() && copy.shape >= first_remnant_shape(*record))
    return unexpected(StockError{StockError::Message{fmt::format(
        "That copy is the remnant {}. Take back the whole cut to remove it.", record->layout.shapes[copy.shape].name)}});

  // Copies behind the removed one move down by one, so old index 3 becomes 2 after removing 2; a
  // caller holding several indexes must allow for that. The reference copy is not valid past this
  // line. The shapes stay, which keeps the other copies' shape indexes right.
  record->layout.copies.erase(record->layout.copies.begin() + copy_index);
  // This layout may hold remnant rectangles, which count_cut_parts alone would count as parts.
  record->parts = count_part_copies(*record);
  // A remnant's rectangle is a copy too, so a record with remnants stays live even after its last
  // part is removed.
  if (record->layout.copies.empty()) record->deleted = true;
  mark_changed(*record, now);
  if (record->stock) refresh_piece(inventory, *record->stock, clearance_mm, now);
  return {};
}

// Clips the area to the piece and builds a layout of one rectangle. On a piece of 1000 by 500, an
// area of x -50 to 200 and y 100 to 900 becomes 0 to 200 and 100 to 500, stored with half sizes
// 100 and 200 at (100, 300).
expected<SheetLayout, StockError> check_area_on_piece(const StockItem& piece, const kernel::Rect& area) {
  // A NaN edge means open on that side and becomes the piece's own edge. It is tested first
  // because std::max and std::min give a result that depends on argument order when one value is
  // NaN.
  auto low = [](double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); };
  auto high = [](double v, double size) { return std::isnan(v) ? size : std::min(v, size); };
  const double lo_x = low(area.min.x), lo_y = low(area.min.y);
  const double hi_x = high(area.max.x, piece.w_mm), hi_y = high(area.max.y, piece.l_mm);
  // An area beside the piece ends up with its high edge below its low one and fails. A strip of
  // 0.4 by 300 fails as well, since both sides must be at least 0.5.
  if (hi_x > lo_x && hi_y > lo_y && hi_x - lo_x >= 0.5 && hi_y - lo_y >= 0.5) {
    SheetLayout layout;
    layout.shapes.push_back(
        CutShape{std::string(unavailable_name), centred_rectangle((hi_x - lo_x) / 2, (hi_y - lo_y) / 2)});
    layout.copies.push_back(CutCopy{0, (lo_x + hi_x) / 2, (lo_y + hi_y) / 2, 0.0});
    return layout;
  }
  return unexpected(StockError{StockError::Message{
      fmt::format("The area isn't on {}. Give it a size and put some of it on the piece.", piece.label)}});
}

expected<CutRecord, StockError> set_piece_area_unavailable(Inventory& inventory, const base::Uuid& piece_id,
                                                           const kernel::Rect& area, double clearance_mm,
                                                           const base::Timestamp& now, const StockIdSource& ids) {
  const StockItem* piece = find_live_item(inventory, piece_id);
  if (piece == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  auto layout = check_area_on_piece(*piece, area);
  if (!layout) return unexpected(std::move(layout.error()));
  SheetCut sheet;
  sheet.job_name = std::string(unavailable_name);
  sheet.material = piece->material;
  sheet.thickness_mm = piece->thickness_mm;
  sheet.layout = std::move(*layout);
  // A default Uuid in place of a job's id is what set_cut_area_unavailable looks for; with any
  // other job id it answers CutMissing.
  sheet.job_id = base::Uuid{};
  sheet.sheet_index = 0;
  sheet.sheet_count = 1;
  sheet.stock = piece_id;
  const base::Uuid batch = ids();
  // Going through record_sheet_cut brings its rules along: the piece must be in stock, and it is
  // refreshed afterwards.
  return record_sheet_cut(inventory, sheet, batch, clearance_mm, now, ids);
}

expected<CutRecord, StockError> set_cut_area_unavailable(Inventory& inventory, const base::Uuid& record_id,
                                                         const kernel::Rect& area, double clearance_mm,
                                                         const base::Timestamp& now) {
  CutRecord* record = find_live_record(inventory, record_id);
  if (record == nullptr || record->job_id != base::Uuid{} || !record->stock)
    return unexpected(StockError{StockError::CutMissing{}});
  const StockItem* piece = find_live_item(inventory, *record->stock);
  if (piece == nullptr) return unexpected(StockError{StockError::PieceMissing{}});
  auto layout = check_area_on_piece(*piece, area);
  if (!layout) return unexpected(std::move(layout.error()));
  // Only the layout and what follows from it change. The record keeps its id, batch and creation
  // time, and so its place in the order that check_take_back compares.
  record->layout = std::move(*layout);
  record->parts = count_cut_parts(record->layout);
  mark_changed(*record, now);
  // Copied before the refresh, so the result does not depend on the record pointer after
  // refresh_piece has worked on the inventory.
  CutRecord changed = *record;
  refresh_piece(inventory, *changed.stock, clearance_mm, now);
  return changed;
}

}  // namespace torvane::core
