// The early-drop check over a sheet's finished steps: once a copy's outline
// is cut through (or its block is pierced) the copy is loose, so a cut inside
// it, or inside a part that lay in one of its holes, that comes later lands
// in the wrong place. Warns once per copy; changes no step.
#pragma once

#include <span>
#include <vector>

#include "cam/plan/nesting_holes.hpp"
#include "cam/plan/placed.hpp"
#include "cam/plan/plan_records.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/block.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// Appends the EarlyDrop warnings, in the order of the late pierces: a copy
// whose own inner cut is pierced at or after the op where it came loose (the
// TorchOff ending the first run that pierced its outline, or its block's
// pierce), and a copy a part nested in one of its holes is pierced after it
// came loose.
void check_early_drops(std::span<const ToolpathOp> ops, std::span<const PlacedPart> copies,
                       const std::vector<std::vector<PlacedContour>>& placed, std::span<const NestLink> links,
                       std::span<const geometry::GridBlock> blocks, std::vector<geometry::Issue>& issues);

}  // namespace torvane::cam
