// Shape checks of milled features: whether a pocket outline and its islands
// can be milled (no edge crossing itself, every island inside the outline and
// clear of it and of the others), the circle test that a drill shape must
// pass, and the sentences with which the import and the toolpath report a
// pocket they leave out.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// Why a pocket shape cannot be milled.
enum class PocketShapeFault {
  EdgeCrossesItself,  // the outline or an island crosses or touches itself
  IslandsTouch,       // an island sticks out, crosses or comes too close to the
                      // outline or another island, or lies inside another island
};

// Two positions closer than this are one (repeated vertices, crossings).
inline constexpr double pocket_position_tolerance = 1e-5;
// The largest distance between an arc and the chords standing in for it when
// sample points are taken.
inline constexpr double pocket_sample_deviation = 0.01;
// The smallest clearance allowed between an island and the outline or
// another island; a distance below it (strictly) is a touch.
inline constexpr double pocket_island_clearance = 0.05;

// The first fault of the pocket, or none when it can be milled. The outline
// and every island are tested for self-crossing first (in the given order),
// then each island against the outline and the islands after it. An island
// without vertices is passed over. Distances are measured from the sample
// points of one shape (its vertices and the points that flattening adds on
// arcs) to the other shape's exact geometry, both ways.
std::optional<PocketShapeFault> check_pocket_shape(
    const kernel::Pline& outline, std::span<const std::reference_wrapper<const kernel::Pline>> islands);

// The same on a feature's islands (their polylines, in order).
std::optional<PocketShapeFault> check_pocket_shape(const kernel::Pline& outline,
                                                   std::span<const Contour> islands);

// Centre and radius of a polyline that is a whole circle: closed, at least two
// vertices, every segment (the closing one included) an arc with a chord
// longer than 1e-5, all about the first arc's centre (within 1e-5) with its
// radius (within 1e-5). The first arc's centre and radius are returned.
std::optional<kernel::CenterRadius> pline_as_circle(const kernel::Pline& pl);

// The reason part of the import's message: "an edge on it crosses itself" or
// "its islands touch each other or its edge, or stick out past it".
std::string_view pocket_fault_reason(PocketShapeFault fault);

// The import's warning for a pocket of a drawing layer that it leaves out.
std::string pocket_left_out_message(std::string_view layer, PocketShapeFault fault);

// The toolpath's warning for a pocket feature it plans nothing for; `pocket`
// names the pocket.
std::string pocket_skipped_message(std::string_view pocket);

}  // namespace torvane::geometry
