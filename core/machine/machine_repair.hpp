// What runs once at every start: copying the former product's data folder
// into place on the first start, and loading the machine in use with the
// repairs that bring a machine set up from a library profile up to date.
#pragma once

#include <filesystem>
#include <optional>

#include "base/expected.hpp"
#include "base/files.hpp"
#include "core/files/data_file.hpp"
#include "core/machine/machine.hpp"

namespace torvane::core {

// The machine in use from "machine.json": none when there is no such file,
// otherwise loaded, validated and repaired (library texts filled or brought
// back from the former product name, an AI-assistant about text cleared, an
// untouched former default post replaced). Saved back only when a repair
// changed it; a failed save is not reported and the repaired machine is
// still given. An unreadable, broken or invalid file is returned as its error
// and left untouched.
expected<std::optional<MachineProfile>, SettingsFileError> repair_machine_at_startup(
    const std::filesystem::path& data_folder);

// When the library profile has the machine's id and the machine has neither
// a controller nor setup notes: takes the profile's controller, about and
// notes. True when it changed the machine.
bool fill_missing_texts_from_builtin(MachineProfile& machine, const MachineProfile& library_profile);

// Copies the former data folder through "<data folder>.adopting", renamed
// into place at the end. False, writing nothing, when the data folder already
// exists (as anything) or the former folder does not; the error that stopped
// the copy otherwise, with what was copied left in the ".adopting" folder.
expected<bool, base::FileError> adopt_former_data_folder(const std::filesystem::path& former_folder,
                                                         const std::filesystem::path& data_folder);

// Creates `to` and copies `from` into it: folders that are not symbolic links
// are descended into, everything else is copied as a file through any link
// (so a link to a folder fails), replacing files of the same name and keeping
// their permissions. Stops at the first error.
expected<void, base::FileError> copy_folder_recursive(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace torvane::core
