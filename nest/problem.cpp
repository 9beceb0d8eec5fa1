/*
 * Chooses the axis a layout's breadth is measured on, so that corner gathers measure across the
 * sheet's shorter side.
 */
#include "nest/problem.hpp"

namespace torvane::nest {

Axis cross_axis(Gather gather, const kernel::Rect& sheet_box) {
  if (gather == Gather::bottom) return Axis::x;
  if (gather == Gather::left) return Axis::y;
  const double w = sheet_box.max.x - sheet_box.min.x;
  const double h = sheet_box.max.y - sheet_box.min.y;
  return h >= w ? Axis::x : Axis::y;
}

}  // namespace torvane::nest
