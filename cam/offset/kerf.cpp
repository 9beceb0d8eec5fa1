#include "cam/offset/kerf.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/offset.hpp"

namespace torvane::cam {

namespace {

ContourOffset offset_failed(std::string_view reason) {
  return ContourOffset{OffsetOutcome::Failed, {}, reason};
}

}  // namespace

ContourOffset offset_for_cut(const kernel::Pline& pline, bool is_hole, double distance) {
  std::vector<kernel::Pline> loops = kernel::parallel_offset(pline, -distance, 1e-5, 1e-4);
  if (std::any_of(loops.begin(), loops.end(), [](const kernel::Pline& l) { return !l.closed; }))
    return offset_failed(offset_loop_open);
  std::erase_if(loops, [](const kernel::Pline& l) { return kernel::pline_is_sliver(l); });
  if (is_hole) {
    if (loops.empty()) return ContourOffset{OffsetOutcome::Vanished, {}, {}};
    if (std::any_of(loops.begin(), loops.end(),
                    [](const kernel::Pline& l) { return kernel::pline_signed_area(l) >= 0.0; }))
      return offset_failed(hole_inside_out);
    return ContourOffset{OffsetOutcome::Loops, std::move(loops), {}};
  }
  if (loops.empty()) return offset_failed(outline_offset_empty);
  if (loops.size() > 1) return offset_failed(outline_offset_split);
  // The loop must run counter-clockwise and hold at least the contour's
  // area. Comparing the signed areas alone would pass a clockwise outline,
  // whose loop moves inwards and keeps a larger (less negative) area.
  if (!(std::fabs(kernel::pline_signed_area(pline)) <= kernel::pline_signed_area(loops.front())))
    return offset_failed(outline_offset_shrank);
  return ContourOffset{OffsetOutcome::Loops, std::move(loops), {}};
}

}  // namespace torvane::cam
