// The process preset on the command channel: the preset arguments and the
// `preset` of every request are the stored preset's own declaration read from
// the page's value (object or array, strict at every level, `vmd_note` read
// as the note), with no schema probe, no migration, no validation and no
// sorting; `schema` is kept as sent. The channel's enumerations take only
// null as the content of a one-key object ({"Mill": {}} is refused).
#pragma once

#include <vector>

#include "app/forms/kinds.hpp"
#include "core/preset/preset_json.hpp"

namespace torvane::app::forms {

// `presets` of save_presets: each element one preset, the first that fails
// ending the read.
using PresetList = std::vector<core::ProcessPreset>;

}  // namespace torvane::app::forms
