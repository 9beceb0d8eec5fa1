// Multi-pass laser cutting: the planned sheet written N times, each pass
// headed by "Pass k of N", the first whole and the later ones without the
// mark lines (a mark is etched once).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// The steps of a later pass: no MarkOn ... MarkOff run and no Rapid that
// leads to a MarkOn. A MarkOn without its MarkOff drops everything after it.
std::vector<ToolpathOp> later_pass_steps(std::span<const ToolpathOp> ops);

// The toolpath repeated `passes` times (0 counts as 1); a single pass is a
// plain copy without a comment.
std::vector<ToolpathOp> repeat_laser_passes(std::span<const ToolpathOp> ops, std::uint32_t passes);

}  // namespace torvane::cam
