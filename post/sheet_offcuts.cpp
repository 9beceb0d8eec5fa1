/*
 * Finds rectangles of a sheet that stay usable after cutting, and works out the area a layout is
 * charged for. cut_boxes_for_sheet reduces the cuts to boxes, which are the obstacles of both the
 * offcut search and the rest search. The rest search also takes the chosen offcuts as obstacles,
 * so they must be picked before it runs. The cost area is worked out separately, from one box
 * around all the toolpaths.
 */
#include "post/sheet_offcuts.hpp"

#include <algorithm>
#include <cmath>

#include "cam/order/cut_boxes.hpp"
#include "geometry/rect_union.hpp"

namespace torvane::post {

namespace {

// Needs at least one point, as front() of an empty span is undefined.
Rect outline_box(std::span<const P> pts) {
  Rect b{pts.front(), pts.front()};
  for (const P& p : pts) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
  }
  return b;
}

// The box clipped to `to`; a coordinate of `to` that is not a number leaves
// the box's own.
Rect clipped_box(const Rect& r, const Rect& to) {
  // Boxes that don't overlap come out inverted: 0 to 10 clipped to 20 to 30 gives 20 to 10, a
  // width of -10. Callers have to test with has_area before using the size.
  return {{std::fmax(r.min.x, to.min.x), std::fmax(r.min.y, to.min.y)},
          {std::fmin(r.max.x, to.max.x), std::fmin(r.max.y, to.max.y)}};
}

// False for a line, for an inverted box and for sides that are not a number.
bool has_area(const Rect& r) { return r.max.x - r.min.x > 0 && r.max.y - r.min.y > 0; }

}  // namespace

Rect sheet_rect(const geometry::Sheet& sheet) { return {{0, 0}, {sheet.w_mm, sheet.l_mm}}; }

std::vector<Rect> cut_boxes_for_sheet(std::span<const cam::ToolpathOp> ops,
                                      const geometry::Sheet& sheet, std::size_t sheet_index,
                                      const core::ProcessPreset& preset,
                                      const core::MachineProfile& machine) {
  std::vector<Rect> boxes = cam::cut_run_boxes(ops, preset.kerf_mm);
  // The outlines in sheet.cut count on the first sheet only; later sheets have just the boxes of
  // their own toolpaths.
  if (sheet_index != 0) return boxes;
  // The searches are given the part spacing themselves, so only the excess is added here. A
  // clearance of 8 with a spacing of 5 grows the boxes by 3; a clearance of 4 grows them by 0, as
  // they must not shrink.
  const double grow = std::fmax(machine.recut_clearance_mm - preset.part_spacing_mm, 0.0);
  for (const std::vector<P>& outline : kernel::outlines_from_flat_coords(sheet.cut)) {
    boxes.push_back(cam::grown_rect(outline_box(outline), grow));
  }
  return boxes;
}

std::vector<cam::OffcutPiece> find_sheet_offcuts(std::span<const cam::ToolpathOp> ops,
                                                 const geometry::Sheet& sheet,
                                                 std::size_t sheet_index,
                                                 const core::ProcessPreset& preset,
                                                 const core::MachineProfile& machine) {
  if (machine.offcut_sizes.empty() || preset.process == core::Process::Mill) return {};
  const std::vector<Rect> boxes = cut_boxes_for_sheet(ops, sheet, sheet_index, preset, machine);
  return cam::search_offcuts(sheet_rect(sheet), boxes, machine.offcut_sizes,
                             machine.offcut_smallest, preset.part_spacing_mm, preset.kerf_mm);
}

bool paths_inside_box(const Rect& sheet, const core::ProcessPreset& preset, const Rect& bed,
                      const cam::OffcutPiece& piece) {
  // Tests the path that would be cut, not the piece's rectangle, since the path is made with the
  // kerf and can differ from it. Points on the bed's edge pass, and a coordinate that is not a
  // number fails.
  for (const std::vector<P>& path : cam::remnant_cut_path(sheet, piece.rect, preset.kerf_mm)) {
    for (const P& p : path) {
      if (!(bed.min.x <= p.x && p.x <= bed.max.x && bed.min.y <= p.y && p.y <= bed.max.y)) {
        return false;
      }
    }
  }
  return true;
}

std::optional<cam::OffcutPiece> find_sheet_rest(std::span<const cam::ToolpathOp> ops,
                                                const geometry::Sheet& sheet,
                                                std::size_t sheet_index,
                                                const core::ProcessPreset& preset,
                                                const core::MachineProfile& machine,
                                                std::span<const cam::OffcutPiece> chosen) {
  // Unlike the offcut search, this one doesn't need the machine to list any offcut sizes.
  if (preset.process == core::Process::Mill) return std::nullopt;
  std::vector<Rect> obstacles = cut_boxes_for_sheet(ops, sheet, sheet_index, preset, machine);
  for (const cam::OffcutPiece& p : chosen) obstacles.push_back(p.rect);
  const std::optional<Rect> r =
      cam::search_rest_piece(sheet_rect(sheet), obstacles, preset.part_spacing_mm,
                             preset.kerf_mm, rest_smallest_side_mm);
  if (!r) return std::nullopt;
  return cam::OffcutPiece{rest_of_sheet_name, *r};
}

double layout_area_for_cost(std::span<const cam::ToolpathOp> ops, double cut_width,
                            const Rect& sheet, std::span<const std::vector<P>> earlier_cuts,
                            double clearance) {
  const std::optional<Rect> cut = cam::toolpath_cut_box(ops);
  if (!cut) return 0.0;
  // The cut reaches half its width to either side of the toolpath: a box 100 wide with a cut width
  // of 2 uses 102, less whatever falls off the sheet.
  const Rect used = clipped_box(cam::grown_rect(*cut, cut_width / 2), sheet);
  if (!has_area(used)) return 0.0;
  std::vector<Rect> taken;
  for (const std::vector<P>& outline : earlier_cuts) {
    if (outline.empty()) continue;
    // Clipped to the used box, so an earlier cut takes off only the part that lies within it.
    const Rect b = clipped_box(cam::grown_rect(outline_box(outline), clearance), used);
    if (has_area(b)) taken.push_back(b);
  }
  // The union counts overlapping earlier cuts once. A used box of 100 by 50 is 5000; two 20 by 20
  // boxes that share 10 by 20 take off 600, not 800, and leave 4400.
  const double area = (used.max.x - used.min.x) * (used.max.y - used.min.y) -
                      geometry::rect_union_area(taken);
  return std::fmax(area, 0.0);  // not a number counts as nothing
}

}  // namespace torvane::post
