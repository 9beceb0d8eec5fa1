// Slowing the cut near sharp corners of a profile and around arcs so tight
// that they act as corners: each cut that meets one is split into a slowed
// stretch and a stretch at full feed.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "core/machine/machine.hpp"

namespace torvane::cam {

// The ops with the corners of every cut run (a Pierce up to the next
// TorchOff) slowed: joints between directly following Profile or Overcut
// cuts that meet within 0.025 mm and turn by more than `angle_deg`, the joint
// that closes the run's Profile cuts, and arcs of radius up to
// `tight_arc_radius` that sweep more than `angle_deg`. Each slowed Cut
// becomes up to three Cuts along the same path with the same kind, the last
// ending at the cut's own `to`. Other ops are copied unchanged. Never fails.
std::vector<ToolpathOp> apply_corner_slowdown(std::span<const ToolpathOp> ops,
                                              const core::CornerSlowdown& slowdown,
                                              double tight_arc_radius);

// --- the selections on one run -----------------------------------------------

// Ascending positions in [first, last) of the Cut ops of kind Profile or Overcut.
std::vector<std::size_t> profile_cut_indices(std::span<const ToolpathOp> ops, std::size_t first,
                                             std::size_t last);

// (a, a + 1) for every two neighbouring entries that follow each other directly.
std::vector<std::pair<std::size_t, std::size_t>> consecutive_index_pairs(
    std::span<const std::size_t> positions);

// The entries whose op is a Cut of kind Profile.
std::vector<std::size_t> profile_only_indices(std::span<const std::size_t> positions,
                                              std::span<const ToolpathOp> ops);

}  // namespace torvane::cam
