// Walks over a polyline that the toolpath planners share: its segments as
// vertex pairs, as toolpath motions, its first stretch of a given length, and
// the copy of a closed loop in cutting order.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "core/machine/machine.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// Every segment as (start vertex, end vertex), the closing one of a closed
// polyline included, degenerate ones too. Fewer than two vertices: none.
std::vector<std::pair<kernel::PlineVertex, kernel::PlineVertex>> pline_segments(
    const kernel::Pline& pl);

// Segment i as a motion: a Line, or an Arc about the bulge's centre. None
// when its ends lie within 1e-5 of each other.
std::optional<Seg> next_pline_seg(const kernel::Pline& pl, std::size_t i);

// One motion per segment in order, degenerate segments left out.
std::vector<Seg> pline_to_segs(const kernel::Pline& pl);

// The motions covering the polyline from its first vertex for `length` mm,
// the last one cut short; all of it when shorter; none for length <= 1e-5.
std::vector<Seg> pline_head_segs(const kernel::Pline& pl, double length);

// A closed loop in cutting order: unchanged for Conventional, run backwards
// for Climb.
kernel::Pline cut_loop_copy(const kernel::Pline& loop, core::CutDirection direction);

}  // namespace torvane::cam
