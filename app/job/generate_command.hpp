// The generate command: the job the page sends turned into one checked
// program per sheet through the generate driver, the programs kept in the
// state for the output commands, and per sheet the toolpath, problems, file
// name, line count, utilization and offcuts, with a cost quote of the job.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "cam/plan/toolpath.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"

namespace torvane::app {

// The number of lines of a program split at LF: a last line without LF
// counts, a final LF starts no further line, empty text has none.
std::uint64_t gcode_line_count(std::string_view gcode);

// The bottom traces of the sheet's tilted cuts from (0, 0), each as flat
// x, y, x, y, ...: for a plasma or waterjet preset on a machine whose post
// has a bevel head; empty otherwise.
std::vector<std::vector<double>> sheet_bevel_traces(const core::ProcessPreset& preset,
                                                    const core::MachineProfile& machine,
                                                    std::span<const cam::ToolpathOp> ops);

// Holds the state's lock for all sheets. The sheet count is bounded by
// sheet_count; one sheet is planned when nothing is placed. A driver error
// fails the command and leaves the kept programs as they were, except the
// no-parts error of a sheet of a job of two or more sheets, which blocks
// only that sheet.
expected<forms::GenerateResult, AppError> generate(AppState& state, forms::GenerateRequest req);

// The sample square's program for a machine and a preset the page holds,
// saved or not. Takes no state and never fails: a failed run is the answer's
// one problem, and the error-severity issues of a run are its problems.
forms::GcodeSample sample_gcode(core::MachineProfile machine, core::ProcessPreset preset);

// The rows of generate and sample_gcode.
std::span<const CommandRow> generate_commands();

}  // namespace torvane::app
