// The layout check the generate driver runs before it plans a sheet: the
// overlap check with the job's settings, and its findings worded as issues.
#pragma once

#include <span>
#include <vector>

#include "core/machine.hpp"
#include "core/preset.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "nest/collide.hpp"

namespace torvane::post {

// The overlap check of one sheet: the sheet, its margin inset by the preset's
// edge margin, the part spacing, the recut clearance and the kerf (0 for
// Mill), with a fresh shape cache per call.
std::vector<nest::LayoutConflict> check_layout_for_generate(std::span<const geometry::Part> parts,
                                                            std::span<const geometry::Instance> copies,
                                                            const geometry::Sheet& sheet,
                                                            const core::ProcessPreset& preset,
                                                            double recut_clearance_mm);

// One finding as the user reads it, with the finding's place and copy and
// the copy's part.
geometry::Issue describe_layout_finding(const nest::LayoutConflict& finding, std::span<const geometry::Part> parts,
                                        std::span<const geometry::Instance> copies,
                                        const core::ProcessPreset& preset, double recut_clearance_mm,
                                        core::WorkUnits display_units);

// One issue per finding, in the findings' order.
std::vector<geometry::Issue> layout_findings_to_issues(std::span<const nest::LayoutConflict> findings,
                                                       std::span<const geometry::Part> parts,
                                                       std::span<const geometry::Instance> copies,
                                                       const core::ProcessPreset& preset, double recut_clearance_mm,
                                                       core::WorkUnits display_units);

}  // namespace torvane::post
