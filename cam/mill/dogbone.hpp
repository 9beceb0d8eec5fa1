// Corner relief of router paths: a round bit leaves a fillet in a sharp inside
// corner, so the tool is sent a little past the corner and back, along the
// bisector (dogbone) or straight on along one edge (T-bone), where the
// caller's test wants it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "core/preset/preset.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// Asked with a relief's drawn corner point and the tool radius: whether that
// corner gets a relief.
using ReliefTest = std::function<bool(P corner, double radius)>;

// The path `segs` from `start` with a relief (a Line out to the tip and one
// back) after every segment that ends at a corner turning by 60 degrees or
// more (less 1e-6 rad) whose relief reaches no further than 2r and which the
// test accepts. Segments of 1e-5 mm or less are stepped over when corners are
// looked for; a closed path (ending within 0.025 mm of its start) also gets
// the corner where it closes. The result starts and ends where the input
// does.
std::vector<Seg> add_dogbones(std::span<const Seg> segs, P start, double radius,
                              core::DogboneStyle style, const ReliefTest& wants_relief);

// The ascending indices of the segments longer than 1e-5 mm; starts[i] is
// where segment i begins.
std::vector<std::size_t> long_segment_indices(std::span<const Seg> segs, std::span<const P> starts);

// How far the edge at position j of `long_indices` runs straight from the
// corner: the segment's own length, and for a Line also the parallel Lines
// running the same way beyond it (backwards from the corner when `incoming`,
// forwards otherwise; round the end only when `closed`).
double straight_run_length(std::span<const Seg> segs, std::span<const P> starts,
                           std::span<const std::size_t> long_indices, std::size_t j, bool incoming,
                           bool closed);

// The relief test of a pocket: true when a vertex of the outline or of an
// island lies within 0.05 mm of the corner point.
bool corner_on_drawn_vertex(const kernel::Pline& outline, std::span<const kernel::Pline> islands,
                            P corner);

}  // namespace torvane::cam
