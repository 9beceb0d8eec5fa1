// The radius of the largest circle that fits inside a closed polyline, found
// by splitting square cells of the polyline's box best-first.
#pragma once

#include "kernel/pline.hpp"

namespace torvane::cam {

// The radius (at least 0) to within `precision` mm: cells are split until
// none can beat the best centre by more than the precision, or 20000 cells
// have been split. 0 when the polyline has no extents, no width or no
// height, or the precision is not above 0.
double largest_inscribed_circle(const kernel::Pline& pl, double precision);

// The same circle with its centre: the point inside that lies farthest from
// the polyline (the middle of its box when there is none).
struct InscribedCircle {
  kernel::P centre;
  double radius = 0.0;
};
InscribedCircle largest_inscribed_circle_of(const kernel::Pline& pl, double precision);

}  // namespace torvane::cam
