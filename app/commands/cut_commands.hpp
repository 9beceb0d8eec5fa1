// The commands that tie the cutting of a job to the stock's cut history:
// recording every sheet of a sent job, marking one sheet as cut by hand,
// taking one copy or whole records back; and the job's copies turned into
// one recorded layout per sheet. Every change runs in the stock file's
// load-change-save frame.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/job/arrange.hpp"
#include "app/forms/stock_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock_records.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// The copy's shape as a cut record keeps it: the nesting outline of the
// copy's own (part, mirrored) shape, widened by that shape's lead-in points,
// arcs flattened within 0.1 mm, about the centre of the footprint's box.
// None when the copy's part has no shape.
std::optional<std::vector<double>> cut_shape_outline(const PartShapes& shapes, const geometry::Instance& copy);

// One layout per sheet index first .. first + count - 1, in order. Each
// (part, mirrored) pair gets one shape per sheet, in the order its first copy
// stands in `instances`; copies keep that order; a copy without a shape is
// left out; a sheet without copies has an empty layout.
std::vector<core::SheetLayout> layouts_of_sheets(const forms::CutJob& job, const PartShapes& shapes,
                                                 const std::map<base::Uuid, std::string>& names,
                                                 std::uint32_t first, std::uint32_t count);

// One layout per sheet index from 0 to the highest of a placed copy. A copy
// on a sheet beyond the job's bound fails as sheet_count does, before any
// shape is made.
expected<std::vector<core::SheetLayout>, AppError> sheet_layouts_for_job(AppState& state, const forms::CutJob& job);

// Records every sheet of the sent job (offcuts of the kept programs per
// sheet, none past the last), replacing the job's last send when asked.
expected<forms::CutsRecorded, AppError> record_send(AppState& state, forms::SendRequest req);

// Records one sheet of the job as cut, on the picked piece when one is given.
expected<forms::CutsRecorded, AppError> mark_cut(AppState& state, forms::MarkRequest req);

// Takes the copy at position `copy` out of the record; the record is deleted
// with its last copy.
expected<core::Inventory, AppError> uncut_part(AppState& state, base::Uuid record, forms::Usize copy);

// Takes every listed record back, or none of them.
expected<core::Inventory, AppError> take_back_cuts(AppState& state, std::vector<base::Uuid> records);

// The rows of the cut-record commands.
std::span<const CommandRow> cut_commands();

}  // namespace torvane::app
