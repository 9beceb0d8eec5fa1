// The sample job: a 2 in square with a 3/4 in hole, placed on a 6 in sheet
// and run through the generate driver for a given machine and preset, to
// show what the machine's post writes and to try a preset end to end.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "core/files/errors.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "post/generate.hpp"

namespace torvane::post {

// The sample part (outline contour 0, clockwise hole contour 1), its one copy
// at (50.8, 50.8) on a 152.4 mm sheet, the machine copied (an empty id
// becomes "sample") and the preset as given; sheet 0 of 1.
GenerateJob sample_job(const core::MachineProfile& machine, const core::ProcessPreset& preset,
                       std::string_view version = {});

// The driver's result for the sample job, offcuts and rest off.
expected<GeneratedSheet, core::GenerateError> generate_sample_gcode(const core::MachineProfile& machine,
                                                                    const core::ProcessPreset& preset,
                                                                    std::string_view version = {});

}  // namespace torvane::post
