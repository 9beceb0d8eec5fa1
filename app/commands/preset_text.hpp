// The reading of one preset's JSON text, as a preset file or an entry of an
// imported preset file holds it: schema check, migration of schemas 1 and 2,
// the preset's reader and its validation. Touches no file and logs nothing.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "core/files/data_file.hpp"
#include "core/preset/preset.hpp"

namespace torvane::app {

// The preset with schema 3, or why the text is not one: invalid JSON (also a
// `schema` that is no unsigned 32-bit whole number, trailing content, or an
// array form), no schema, a newer or an old schema, or settings problems.
expected<core::ProcessPreset, core::SettingsLoadError> read_preset_text(std::string_view text);

}  // namespace torvane::app
