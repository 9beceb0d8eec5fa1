/*
 * Picks the copies that can be cut together, plans a path for each grid block and writes a planned
 * block into the sheet's operations. The per-copy vectors follow the order of the copies and the
 * paths that of the blocks, so results are matched up by index. Planning only warns about a
 * doubtful path and still returns it. Emission works on the shared Emission record, choosing
 * members by the current head position, and puts their inner cuts before the block's own path,
 * which cuts the members loose.
 */
#include "cam/blocks/sheet_blocks.hpp"

#include "cam/blocks/block_check.hpp"
#include "cam/order/cut_order.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

geometry::Issue block_issue(geometry::IssueCode code, std::string message, const PlacedPart& first, P at) {
  geometry::Issue i;
  i.severity = geometry::Severity::Warning;
  i.code = code;
  i.message = std::move(message);
  if (first.part) i.part_id = first.part->id;
  i.instance_id = first.instance_id;
  i.at = at;
  return i;
}

}  // namespace

std::vector<std::optional<kernel::Rect>> outline_rects_of_copies(const std::vector<std::vector<PlacedContour>>& placed) {
  std::vector<std::optional<kernel::Rect>> out;
  out.reserve(placed.size());
  for (const std::vector<PlacedContour>& contours : placed) {
    std::optional<kernel::Rect> rect;
    // The first outer contour decides. A copy without one, or whose outline is no rectangle, gets
    // an empty entry so that later copies keep their index.
    for (const PlacedContour& k : contours)
      if (k.role == geometry::ContourRole::Outer) {
        rect = geometry::pline_as_axis_rect(k.pline);
        break;
      }
    out.push_back(rect);
  }
  return out;
}

std::vector<bool> block_eligible_copies(std::span<const PlacedPart> copies, const SheetPlanInput& input,
                                        std::span<const NestLink> links) {
  std::vector<bool> out(copies.size(), false);
  if (input.settings.process == core::Process::Mill) return out;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    const bool beveled = copies[c].part && !copies[c].part->bevels.empty();
    // `links` may be shorter than `copies`; a copy past its end counts as not nested.
    const bool nested = c < links.size() && links[c].nested;
    out[c] = (!input.bevel_head || !beveled) && !nested;
  }
  return out;
}

P block_grid_centre(const geometry::GridBlock& b) {
  // Every column takes a cell and a gap, less the gap after the last: three 100 mm cells 2 mm
  // apart span 102 * 3 - 2 = 304, so the centre lies 152 from the origin.
  return {b.origin_x + ((b.cell_w + b.gap) * static_cast<double>(b.cols) - b.gap) / 2,
          b.origin_y + ((b.cell_h + b.gap) * static_cast<double>(b.rows) - b.gap) / 2};
}

std::vector<BlockPath> plan_sheet_blocks(std::span<const geometry::GridBlock> blocks, const SheetPlanInput& input,
                                         const LeadObstacles& obstacles, std::vector<geometry::Issue>& issues) {
  const CutSettings& s = input.settings;
  const double w = s.cut_width_mm;
  std::vector<BlockPath> out;
  out.reserve(blocks.size());
  for (const geometry::GridBlock& block : blocks) {
    if (block.cells.empty()) {
      // The empty path holds this block's place in the result; `front()` below needs at least one
      // cell.
      out.emplace_back();
      continue;
    }
    const PlacedPart& first = input.copies.at(block.cells.front());
    BlockPath path = plan_block_cuts(block, s, PierceSource{first.instance_id, block_contour_id}, obstacles,
                                     input.sheet.min);
    if (path.too_close)
      issues.push_back(block_issue(geometry::IssueCode::LeadInConflict,
                                   "The cuts just outside this block come within half a kerf of another part or "
                                   "the sheet edge. Move the block, or what's beside it.",
                                   first, path.start));
    if (check_block_cuts(block, block_pierce_reach(s), w, path.ops, input.sheet, 2.5 * w - 1e-5, RoomMode::plain)) {
      // The advice follows the setting, since turning chaining off can only help when it is on.
      const char* remedy = s.chain_blocks ? "Give the block more room from the sheet edge, increase the edge "
                                            "margin, or turn off One Pierce per Block in the preset."
                                          : "Move the block away from the sheet edge, or increase the edge margin.";
      issues.push_back(block_issue(geometry::IssueCode::EarlyDrop,
                                   std::string("A cut in this block can drop a part from the sheet before all of "
                                               "its edges are finished. ") +
                                       remedy,
                                   first, block_grid_centre(block)));
    }
    out.push_back(std::move(path));
  }
  return out;
}

void emit_block(Emission& e, const geometry::GridBlock& block, const BlockPath& cut) {
  std::vector<std::size_t> waiting = block.cells;
  while (!waiting.empty()) {
    std::size_t pick = 0;
    std::optional<double> best;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      // Measured again each round from where the head is now. When no remaining member has a reach
      // point, `pick` stays 0 and they go in list order.
      const std::optional<P> reach = group_entry(e.groups[waiting[k]], e.at);
      if (!reach) continue;
      const double d = squared_distance(e.at, *reach);
      if (!best || strictly_nearer(d, *best)) {
        pick = k;
        best = d;
      }
    }
    const std::size_t member = waiting[pick];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(pick));
    if (e.visited[member]) continue;
    e.visited[member] = true;
    if (!e.cuts[member].inner.empty() || !e.children[member].empty()) emit_copy_with_nested(e, member);
  }
  if (!block.cells.empty()) e.ops.emplace_back(Comment{*e.names[block.cells.front()]});
  e.ops.insert(e.ops.end(), cut.ops.begin(), cut.ops.end());
  e.at = cut.end;
  // The size is read after the insertion, so every member is recorded as freed just past the
  // block's last step.
  for (const std::size_t m : block.cells) e.freed.push_back(FreedAt{e.ops.size(), m});
}

}  // namespace torvane::cam
