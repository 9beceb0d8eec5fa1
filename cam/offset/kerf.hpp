// The centre line of the cut beside one closed contour: the contour moved by
// half the cut width to the scrap side (out of an outline, into a hole),
// checked before anything is cut along it.
#pragma once

#include <string_view>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::cam {

inline constexpr std::string_view offset_loop_open = "an offset loop came back open";
inline constexpr std::string_view hole_inside_out = "a hole offset turned inside out";
inline constexpr std::string_view outline_offset_empty = "the outline offset came back empty";
inline constexpr std::string_view outline_offset_shrank =
    "the outline offset shrank instead of growing";
inline constexpr std::string_view outline_offset_split = "the outline offset split into pieces";

enum class OffsetOutcome : std::uint8_t {
  Loops,     // the loops to cut
  Vanished,  // a hole narrower than the cut leaves nothing
  Failed,    // the offset is unsound; `reason` says why
};

struct ContourOffset {
  OffsetOutcome outcome = OffsetOutcome::Failed;
  std::vector<kernel::Pline> loops;  // Loops only, in the order the offset gave them
  std::string_view reason;           // Failed only: one of the texts above
};

// The kerf loops of `pline` (an outline counter-clockwise, a hole clockwise)
// at `distance` (half the cut width): open loops fail, slivers (area below
// perimeter × 0.0125) are dropped, a hole's loops must all run clockwise, an
// outline must give exactly one counter-clockwise loop holding at least its
// area (a clockwise outline, which would be cut inside, shrinks). Never fails
// otherwise; nothing is cached.
ContourOffset offset_for_cut(const kernel::Pline& pline, bool is_hole, double distance);

}  // namespace torvane::cam
