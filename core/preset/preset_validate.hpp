// The one check that every stored, loaded or cut preset passes: each problem
// of a ProcessPreset as a (field path, sentence) pair, in a fixed order, with
// paths relative to the preset ("mill.tabs.width_mm", "bevel[1].angle_deg").
#pragma once

#include <string_view>

#include "core/preset/preset.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// Every problem of the preset, appended to `list` after its prefix (a job
// checking its own preset uses "preset."). Never stops early.
void check_process_preset(geometry::field_problem_list& list, const ProcessPreset& preset);

// The problems of the preset on its own (empty prefix); an empty list means
// valid. The list is returned unfinished so that a loader can report it as it
// stands or the caller can finish it with geometry::finish_field_checks.
geometry::field_problem_list validate_process_preset(const ProcessPreset& preset);

// The problems of one lead: "<label> length must be greater than 0." on
// "<key>.length_mm", and on "<key>.radius_mm" the positive check for an Arc
// lead or the not-negative check for a Line lead ("<label> radius ...").
void check_lead_fields(geometry::field_problem_list& list, std::string_view key,
                       std::string_view label, const Lead& lead);

}  // namespace torvane::core
