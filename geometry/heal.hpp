// Healing of imported contours: turns a drawing reader's loose polylines into
// clean closed loops plus the open chains that stayed open. Unusable input
// (non-finite numbers, too short, duplicates, slivers) goes without a trace.
// Pure functions, no state, safe from any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/join.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// Vertices, meeting ends and duplicate shapes closer than this are one;
// loops thinner than this on average are slivers.
inline constexpr double heal_tolerance = 0.025;

struct HealedGeometry {
  // Closed, at least 2 vertices, no sliver: first the loops closed after
  // cleaning in input order, then the loops closed by joining.
  std::vector<kernel::Pline> loops;
  std::vector<OpenChain> open_chains;  // in the order of their first path
  // Closed loops left out because an earlier loop covers the same outline:
  // drawn twice, in the same form or another (a circle and its flattened
  // twin, a polyline and lines on its corners).
  std::size_t duplicate_loops = 0;

  friend bool operator==(const HealedGeometry&, const HealedGeometry&) = default;
};

HealedGeometry heal_geometry(std::vector<kernel::Pline> plines);

// The list without duplicates, in input order; the earlier of two duplicates
// stays. `closed` says whether the list holds closed or open polylines.
std::vector<kernel::Pline> remove_duplicate_plines(std::vector<kernel::Pline> plines, bool closed);

// Whether the candidate duplicates the kept polyline: the same vertex count
// and every shape sample within the tolerance, in either direction and (when
// closed) from any starting vertex.
bool same_shape(const kernel::Pline& kept, const kernel::Pline& candidate, bool closed);

// The loops without those that coincide with an earlier one within the
// tolerance, whatever their vertices: loops whose boxes agree within the
// tolerance and whose symmetric difference is at most the tolerance times
// the shorter perimeter. The earlier of two such loops stays; the order is
// kept.
std::vector<kernel::Pline> remove_coinciding_loops(std::vector<kernel::Pline> loops);

// For each segment its start vertex, then its midpoint (the arc's for an
// arc); an open polyline's last vertex follows at the end.
std::vector<kernel::P> shape_samples(const kernel::Pline& pl);

}  // namespace torvane::geometry
