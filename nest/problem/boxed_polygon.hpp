// A polygon with the box of its exterior: the unit of the free regions and of
// the loop routines' box queries.
#pragma once

#include "kernel/overlay.hpp"

namespace torvane::nest {

struct BoxedPolygon {
  kernel::Polygon polygon;  // rings closed
  kernel::Rect box;         // of its exterior
};

}  // namespace torvane::nest
