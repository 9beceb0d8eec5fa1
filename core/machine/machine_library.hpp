// The built-in machine library: 26 ready profiles carried inside the program
// as stored JSON texts, loaded through the machine file loader on every call,
// and the per-process lists of them offered as templates for a new machine.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "core/files/data_file.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/process.hpp"

namespace torvane::core {

struct BuiltinProfileEntry {
  std::string_view file_name;  // the profile's id followed by ".json"
  std::string_view text;       // the profile's stored JSON text
};

// The library in its fixed order.
std::span<const BuiltinProfileEntry> builtin_profile_library();

struct BuiltinProfileLoad {
  std::string_view file_name;
  expected<MachineProfile, SettingsLoadError> result;
};

// One load result per entry, in the entries' order; parsed anew every call.
std::vector<BuiltinProfileLoad> load_builtin_machine_profiles(
    std::span<const BuiltinProfileEntry> entries = builtin_profile_library());

// True when an entry's file name is exactly `id` followed by ".json".
bool is_builtin_machine_id(std::string_view id);

// The library's profiles of one process that load: by lower-cased name, the
// process's generic profile last, equal names in library order.
std::vector<MachineProfile> builtin_profiles_for_process(Process process);

// "generic-plasma", "generic-laser", "generic-mill" or "generic-waterjet".
std::string_view generic_profile_id(Process process);

}  // namespace torvane::core
