// Classification of healed loops into parts: nests the loops by containment,
// takes loops at even depth as part outlines and loops at odd depth as holes
// of the part around them, fixes their directions (outlines counter-clockwise,
// holes clockwise), keeps open chains with the part that holds them and the
// points where they were forced shut, and orders the parts by the lower-left
// corners of their outlines. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/heal.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// One part found: its outline with its holes, and the open chains it took in.
struct PartLoops {
  kernel::Pline outer;               // counter-clockwise when closed
  std::vector<kernel::Pline> holes;  // each clockwise when closed
  std::vector<kernel::P> gaps;       // where an open chain of this part was forced shut
  std::vector<OpenLine> open_lines;

  friend bool operator==(const PartLoops&, const PartLoops&) = default;
};

struct Classification {
  std::vector<PartLoops> parts;
  std::vector<kernel::P> stray_gaps;  // gap points of open chains that ended in no part

  friend bool operator==(const Classification&, const Classification&) = default;
};

Classification classify_loops(HealedGeometry geometry);

// --- the steps, for callers that need the nesting itself --------------------

// A usable loop, closed.
struct LoopInfo {
  std::optional<kernel::P> gap_at;  // only for a loop made from an open chain
  kernel::Pline pline;
  kernel::Rect bbox;
  double area = 0.0;  // absolute signed area
};

// The loops, then the open chains forced shut by a straight segment, without
// those that have no extents, sorted by area, largest first (stable).
std::vector<LoopInfo> sorted_loop_list(HealedGeometry geometry);

struct LoopNesting {
  std::vector<std::optional<std::size_t>> parent;  // index into the sorted list
  std::vector<std::uint32_t> depth;                // 0 for a loop nothing holds
};

// For each loop of a list sorted by decreasing area, its tightest container
// (box screen with 0.025 mm slack, then at most three samples tested by
// winding number; more than half must lie inside) and its depth.
LoopNesting nest_loops(std::span<const LoopInfo> loops);

// The midpoints of the segments at indices 0, n/3 and 2n/3 (rounded down, an
// index equal to the one before skipped); arc midpoints for arcs.
std::vector<kernel::P> loop_sample_points(const kernel::Pline& pl);

}  // namespace torvane::geometry
