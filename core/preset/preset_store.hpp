// The preset store: one JSON file per preset in the data folder's "presets"
// folder, listed in a fixed order with a report of the unusable files, saved
// and deleted one at a time; and the id, lookup and same-cut helpers the
// preset commands share. No state of its own.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/files/ids.hpp"
#include "core/preset/preset.hpp"

namespace torvane::core {

struct PresetFileListing {
  // Kept presets in listing order; no two share an id.
  std::vector<ProcessPreset> presets;
  // The files not kept, in path order, each with its reason.
  std::vector<SettingsFileError> skipped;
};

// Every preset file of data folder / "presets": read, loaded and validated;
// of several files with one id the first kept by path wins and the later
// ones are skipped. Never fails: a missing folder lists empty.
PresetFileListing list_preset_files(const std::filesystem::path& data_folder);

// Validates, then writes "<id>.json" as pretty JSON with one final LF,
// keeping the previous file as "<id>.json.bak". Gives the path written.
expected<std::filesystem::path, CoreError> save_preset_file(const std::filesystem::path& data_folder,
                                                            const ProcessPreset& preset);

// Renames "<id>.json" to "<id>.json.bak". An id that breaks the id rule, or
// has no file, is NoPreset and touches nothing.
expected<void, CoreError> delete_preset_file(const std::filesystem::path& data_folder, std::string_view id);

// Gives every listed preset without a machine this machine id and saves it;
// the number saved, or the first save's error.
expected<std::size_t, CoreError> give_presets_their_machine(const std::filesystem::path& data_folder,
                                                            std::string_view machine_id);

// The first preset whose id has exactly these bytes, or null.
const ProcessPreset* find_preset_by_id(std::span<const ProcessPreset> presets, std::string_view id);

// A fresh id from the name's slug ("preset" when empty), free among `presets`.
expected<std::string, base::Error> new_preset_id(std::span<const ProcessPreset> presets, std::string_view name,
                                                 const IdRandomSource& draw = random_uuid_value);

// The listing order: material lower-cased (full Unicode mapping) by bytes,
// then thickness, amps, and the lower-cased name.
std::weak_ordering compare_presets_for_listing(const ProcessPreset& a, const ProcessPreset& b);

// Whether two material names are the same: trimmed of white space, ASCII
// letters compared without regard to case, every other byte as it stands.
bool same_material(std::string_view a, std::string_view b);

// Whether two presets cut the same: process, material (trimmed, ASCII case
// ignored), thickness within 0.05 mm, and the process's own setting.
bool is_same_cut_preset(const ProcessPreset& a, const ProcessPreset& b);

}  // namespace torvane::core
