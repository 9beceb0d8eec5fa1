// Pockets of an outline too narrow for a growing offset's disc, filled
// before the offset: the offset of the filled outline is the offset of the
// outline itself, and the polygon overlay no longer meets the offsets of a
// fine comb's flanks crossing each other many layers deep.
#pragma once

#include <cstddef>
#include <span>

#include "kernel/overlay.hpp"

namespace torvane::collision::inner {

// The longest stretch of outline (in edges) one pocket may span: longer
// narrow pockets stay as they are, which costs time, never soundness.
inline constexpr std::size_t kPocketMaxEdges = 16;

// The ring (counter-clockwise, open: its first point not repeated) with its
// narrow pockets filled, for an offset outwards by `distance`.
//
// A pocket is a stretch from vertex i forwards to vertex j that, with the
// chord back from j to i, encloses a region R outside the outline (clockwise),
// whose chord is at most 1.96 d long and whose vertices lie on one side of
// the chord's line and project onto it within less than 2 d, so that no disc
// of radius d fits in R. A
// disc of radius d outside the outline that reaches into R must then pass
// through the mouth, and reaches no deeper than the arc of radius d through
// both ends of the chord. The stretch is replaced by the two tangents to that
// arc at its ends, meeting at one new vertex T: the filled region lies in the
// outline's closing by d, so its dilation by d is the outline's own. The
// triangle (i, T, j) must meet the outline at i and j alone (exact
// orientation tests over a box index of the edges), so the filled ring stays
// simple. T sits on the offset's integer grid, a little deeper than the
// tangents meet.
//
// From each start the longest spans are tried first, a few of them. Pockets
// never share vertices other than their ends; each is tested against the
// outline as given. A distance that is not a positive finite number, or a
// ring of fewer than 5 points, comes back unchanged.
kernel::Ring fill_narrow_pockets(std::span<const kernel::P> ring, double distance);

}  // namespace torvane::collision::inner
