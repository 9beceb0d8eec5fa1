// Exact orientation of three points: a fast floating-point answer when it is
// safely away from zero, otherwise the exact sign from expansion arithmetic.
#pragma once

#include "kernel/pline.hpp"

namespace torvane::kernel {

// (a.x - c.x)(b.y - c.y) - (a.y - c.y)(b.x - c.x): positive when c lies left
// of the directed line a -> b (a, b, c counter-clockwise), negative when
// right, zero exactly when the three points are collinear. The sign is always
// exact; the magnitude is an approximation.
double orient2d(P a, P b, P c);

// The sign of orient2d: 1, 0 or -1.
int orient2d_sign(P a, P b, P c);

}  // namespace torvane::kernel
