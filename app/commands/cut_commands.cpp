/*
 * Turns a job's placed copies into sheet layouts and writes them to the stock's cut history, or
 * takes such records back. Recording starts outside the stock file's frame: sheet_layouts_for_job
 * counts the sheets, prepares the part shapes, looks up the names and builds the layouts. The
 * callback given to change_stock_file then records the cuts, with the inner state at hand for the
 * kept programs and the recut clearance. The two commands that take cuts back go through
 * change_inventory and answer with the inventory alone.
 */
#include "app/commands/cut_commands.hpp"

#include <array>
#include <limits>
#include <utility>

#include "app/services/log.hpp"
#include "app/job/sheets.hpp"
#include "app/commands/stock_commands.hpp"
#include "core/stock/stock_cuts.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/prepare.hpp"

namespace torvane::app {

template <>
struct FormName<forms::SendRequest> {
  static std::string name() { return "SendRequest"; }
};
template <>
struct FormName<forms::MarkRequest> {
  static std::string name() { return "MarkRequest"; }
};

namespace {

constexpr std::string_view cut_target = "torvane_app::stock";
// How far a recorded outline may stray from the arcs it stands for.
constexpr double cut_outline_tolerance_mm = 0.1;

// Holds the lock just long enough to copy the names, so building the layouts doesn't need it.
// Copies of one part give one entry, and a part missing from the state gives none;
// layouts_of_sheets then records an empty name.
std::map<base::Uuid, std::string> part_names(AppState& state, std::span<const geometry::Instance> copies) {
  std::map<base::Uuid, std::string> names;
  auto inner = lock_inner(state);
  for (const geometry::Instance& c : copies) {
    auto part = inner->parts.find(c.part_id);
    if (part != inner->parts.end()) names.emplace(c.part_id, part->second.name);
  }
  return names;
}

// The pieces each kept program cuts off its sheet, a sheet without a
// program giving none.
std::vector<std::vector<core::Offcut>> offcuts_of_generated(const AppInner& inner) {
  std::vector<std::vector<core::Offcut>> sheets;
  sheets.reserve(inner.generated.size());
  for (const auto& generated : inner.generated) {
    std::vector<core::Offcut>& offcuts = sheets.emplace_back();
    // The empty list stays in place, so that index i keeps meaning sheet i: programs for sheets 0
    // and 2 of three give three lists, the middle one empty.
    if (!generated) continue;
    for (const cam::OffcutPiece& piece : generated->pieces) offcuts.push_back({piece.name, piece.rect});
  }
  return sheets;
}

}  // namespace

std::optional<std::vector<double>> cut_shape_outline(const PartShapes& shapes, const geometry::Instance& copy) {
  const PartShape* shape = shape_for_instance(shapes, copy);
  if (!shape || !shape->footprint) return std::nullopt;
  const geometry::Part& footprint = *shape->footprint;
  const kernel::Pline outline = nest::nesting_outline(footprint, shape->lead_in);
  // The centre comes from the footprint's own box, not from the outline around it. A box from (10,
  // 0) to (30, 20) has its centre at (20, 10), so the outline point (32, 20) is stored as 12, 10.
  const kernel::P centre = 0.5 * (footprint.bbox.min + footprint.bbox.max);
  std::vector<double> flat;
  for (const kernel::P& p : kernel::pline_points_within(outline, cut_outline_tolerance_mm)) {
    flat.push_back(p.x - centre.x);
    flat.push_back(p.y - centre.y);
  }
  return flat;
}

std::vector<core::SheetLayout> layouts_of_sheets(const forms::CutJob& job, const PartShapes& shapes,
                                                 const std::map<base::Uuid, std::string>& names,
                                                 std::uint32_t first, std::uint32_t count) {
  std::vector<core::SheetLayout> layouts;
  layouts.reserve(count);
  // Counted in 64 bits, because the end can lie past the 32-bit range: first 4294967295 with count
  // 1 ends at 4294967296 and still makes one layout, where a 32-bit sum would wrap to 0 and make
  // none.
  for (std::uint64_t sheet = first; sheet < std::uint64_t{first} + count; ++sheet) {
    core::SheetLayout& layout = layouts.emplace_back();
    std::map<ShapeKey, std::uint32_t> shape_of;  // outlines made once per key on this sheet
    for (const geometry::Instance& copy : job.instances) {
      if (!copy.placed || copy.placed->sheet != sheet) continue;
      const ShapeKey key{copy.part_id, copy.mirrored};
      auto known = shape_of.find(key);
      if (known == shape_of.end()) {
        auto outline = cut_shape_outline(shapes, copy);
        if (!outline) continue;
        auto name = names.find(copy.part_id);
        layout.shapes.push_back({name == names.end() ? std::string() : name->second, std::move(*outline)});
        // The index is the place of the shape just pushed. Copies of parts A, B, A on one sheet
        // give the shapes A, B and the copies' indices 0, 1, 0; a mirrored A would be a third
        // shape.
        known = shape_of.emplace(key, static_cast<std::uint32_t>(layout.shapes.size() - 1)).first;
      }
      layout.copies.push_back({known->second, copy.placed->x_mm, copy.placed->y_mm, copy.placed->rotation_deg});
    }
  }
  return layouts;
}

// The sheet count is bounded first: a copy on a far sheet index would
// otherwise make one layout per index up to it.
expected<std::vector<core::SheetLayout>, AppError> sheet_layouts_for_job(AppState& state, const forms::CutJob& job) {
  auto count = sheet_count(job.instances);
  if (!count) return unexpected(std::move(count.error()));
  const PartShapes shapes = prepare_part_shapes(state, job.preset, job.instances, job.starts);
  const auto names = part_names(state, job.instances);
  return layouts_of_sheets(job, shapes, names, 0, *count);
}

expected<forms::CutsRecorded, AppError> record_send(AppState& state, forms::SendRequest req) {
  auto layouts = sheet_layouts_for_job(state, req.job);
  if (!layouts) return unexpected(std::move(layouts.error()));
  const forms::CutJob& job = req.job;
  // SentJob is filled by position, so this order must follow its members. The offcuts stay empty
  // here, because the kept programs are read from the inner state inside the callback.
  core::SentJob sent{job.job_id,
                     job.job_name,
                     job.preset.name,
                     job.preset.material,
                     job.preset.thickness_mm,
                     job.sheet.w_mm,
                     job.sheet.l_mm,
                     job.sheet.cut.size(),
                     job.stock,
                     std::move(*layouts),
                     {}};
  auto changed = change_stock_file(
      state, [&](AppInner& inner, core::Inventory& inventory,
                 const base::Timestamp& now) -> expected<core::RecordedCuts, AppError> {
        sent.offcuts = offcuts_of_generated(inner);
        auto recorded = core::record_sent_sheets(inventory, sent, req.replace, recut_clearance_mm(inner), now);
        if (!recorded) return unexpected(app_error_from_stock_error(recorded.error()));
        // Logged before the save, so also when the save then fails.
        log_info(cut_target, "recorded send",
                 {{"job", std::string_view(job.job_name)},
                  {"sheets", std::uint64_t{recorded->records.size()}},
                  {"replaced", recorded->replaced}});
        return std::move(*recorded);
      });
  if (!changed) return unexpected(std::move(changed.error()));
  return forms::CutsRecorded{std::move(changed->inventory), std::move(changed->result)};
}

expected<forms::CutsRecorded, AppError> mark_cut(AppState& state, forms::MarkRequest req) {
  auto layouts = sheet_layouts_for_job(state, req.job);
  if (!layouts) return unexpected(std::move(layouts.error()));
  // The layouts cover sheets 0 to size - 1, so with two sheets index 2 is refused; the move out of
  // the layouts below relies on this.
  if (req.sheet_index >= layouts->size())
    return unexpected(new_app_error("That sheet has no parts on it. Pick a sheet with parts.", ErrorKind::Invalid));
  const forms::CutJob& job = req.job;
  core::SheetCut sheet;
  sheet.job_name = job.job_name;
  sheet.preset_name = job.preset.name;
  sheet.layout = std::move((*layouts)[req.sheet_index]);
  sheet.job_id = job.job_id;
  sheet.sheet_index = req.sheet_index;
  sheet.sheet_count = static_cast<std::uint32_t>(layouts->size());
  sheet.stock = req.piece;
  auto changed = change_stock_file(
      state, [&](AppInner& inner, core::Inventory& inventory,
                 const base::Timestamp& now) -> expected<core::RecordedCuts, AppError> {
        // The piece is looked up in the inventory handed to the callback. A live piece sets
        // material and thickness: a 3 mm piece under a 2 mm preset is recorded as 3 mm. With no
        // piece picked, or none live under that id, the preset's values stand.
        const core::StockItem* piece = req.piece ? core::find_live_item(inventory, *req.piece) : nullptr;
        sheet.material = piece ? piece->material : job.preset.material;
        sheet.thickness_mm = piece ? piece->thickness_mm : job.preset.thickness_mm;
        auto recorded = core::mark_sheet_cut(inventory, sheet, req.replaces, recut_clearance_mm(inner), now);
        if (!recorded) return unexpected(app_error_from_stock_error(recorded.error()));
        return std::move(*recorded);
      });
  if (!changed) return unexpected(std::move(changed.error()));
  return forms::CutsRecorded{std::move(changed->inventory), std::move(changed->result)};
}

expected<core::Inventory, AppError> uncut_part(AppState& state, base::Uuid record, forms::Usize copy) {
  return change_inventory(state, [&](AppInner& inner, core::Inventory& inventory,
                                     const base::Timestamp& now) -> expected<void, core::StockError> {
    // No record holds more copies than a 32-bit position can count.
    if (copy.value > std::numeric_limits<std::uint32_t>::max())
      return unexpected(core::StockError{core::StockError::CutMissing{}});
    // The cast can't lose anything after the bound above; unchecked, position 4294967296 would
    // turn into 0 and name another copy.
    return core::uncut_copy_from_record(inventory, record, static_cast<std::uint32_t>(copy.value),
                                        recut_clearance_mm(inner), now);
  });
}

expected<core::Inventory, AppError> take_back_cuts(AppState& state, std::vector<base::Uuid> records) {
  // All the records go to the core in one call with one time, so they succeed or fail as one
  // change.
  return change_inventory(state, [&](AppInner& inner, core::Inventory& inventory, const base::Timestamp& now) {
    return core::take_back_cut_records(inventory, records, recut_clearance_mm(inner), now);
  });
}

namespace {

constexpr std::array<CommandRow, 4> cut_rows = {
    command_row<&uncut_part, GivenState, Arg<"record", base::Uuid>, Arg<"copy", forms::Usize>>("uncut_part",
                                                                                               Runs::task),
    command_row<&take_back_cuts, GivenState, Arg<"records", std::vector<base::Uuid>>>("take_back_cuts", Runs::task),
    command_row<&mark_cut, GivenState, Arg<"req", forms::MarkRequest>>("mark_cut", Runs::task),
    command_row<&record_send, GivenState, Arg<"req", forms::SendRequest>>("record_send", Runs::task),
};

}  // namespace

std::span<const CommandRow> cut_commands() { return cut_rows; }

}  // namespace torvane::app
