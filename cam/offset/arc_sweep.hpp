// The turn of a circular arc, shared by every toolpath producer that measures
// arcs and by the G-code writer and checker: one sweep rule, so an arc that
// ends where it starts is always a full circle.
#pragma once

#include "kernel/pline.hpp"

namespace torvane::cam {

// The signed angle in radians that an arc about `center` turns from `start`
// to `end`: in (0, 2π] when `ccw`, in [−2π, 0) otherwise. Never fails.
double arc_sweep_angle(kernel::P start, kernel::P end, kernel::P center, bool ccw);

}  // namespace torvane::cam
