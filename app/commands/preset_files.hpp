// Presets through files the user chooses: the chosen presets written as one
// JSON array, and a file of presets (or one preset) read back into the
// presets folder for the machine in use, overwriting the presets it already
// holds of the same id or the same cut.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/settings_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// The presets whose id is in `ids` (every preset when it is empty), in the
// state's order, as an indented JSON array with one final LF, written through
// a temporary file beside the target. Ids that name no preset are passed over.
expected<void, AppError> export_presets(AppState& state, std::filesystem::path path, std::vector<std::string> ids);

// Each element of the file's array (or the file's one value) read as a
// preset file is read; one that cannot be read, is for another process than
// the machine in use or cannot be saved becomes one sentence of `problems`,
// the others are saved for the machine in use. The state's presets are read
// again once at the end, so elements that cut the same as one preset all
// take its id and the last of them stays.
expected<forms::PresetsSaved, AppError> import_presets(AppState& state, std::filesystem::path path);

// The rows of export_presets and import_presets.
std::span<const CommandRow> preset_file_commands();

}  // namespace torvane::app
