// The machine store: the machine in use in "machine.json" at the top of the
// data folder and the saved machines, one file per id, in "machines". Plain
// synchronous functions over a data folder path; no state of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/files.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/files/ids.hpp"
#include "core/machine/machine.hpp"

namespace torvane::core {

// The about text an earlier setup assistant wrote; a text starting with these
// 28 bytes is read as empty.
inline constexpr std::string_view AI_ASSISTANT_ABOUT_PREFIX = "Set up with an AI assistant.";

// Empties `about` when it begins with the prefix above; true when it did.
bool clear_ai_assistant_about(MachineProfile& machine);

// data folder / "machines" / "<id>.json", for any id: callers that take an id
// from outside check it first.
std::filesystem::path saved_machine_path(const std::filesystem::path& data_folder, std::string_view id);

// A settings file's whole content as UTF-8 text; a failed read or bytes that
// are not UTF-8 give the path with InvalidJson carrying the cause.
expected<std::string, SettingsFileError> read_settings_file_text(const std::filesystem::path& path);
// The same for bytes the caller already read from `path`.
expected<std::string, SettingsFileError> settings_file_text(const std::filesystem::path& path,
                                                            expected<std::string, base::FileError> bytes);

// One machine file: read as UTF-8, loaded (older schemas migrated), validated,
// and with an AI-assistant about text cleared in the returned record only.
expected<MachineProfile, SettingsFileError> read_saved_machine_file(const std::filesystem::path& path);

// The next entry of an open listing that is a regular file (links followed)
// with the extension "json" in any ASCII case, exactly four letters; entries
// that cannot be read and all others are passed over. None at the end.
std::optional<std::filesystem::path> next_json_file_entry(std::filesystem::directory_iterator& it);

// The JSON files of a folder in path order (byte-wise); a folder that cannot
// be opened lists empty.
std::vector<std::filesystem::path> list_json_files(const std::filesystem::path& folder);

struct SavedMachineListing {
  // By lower-cased name (full Unicode mapping), equal names in path order.
  std::vector<MachineProfile> machines;
  // The files that could not be read, loaded or validated, in path order.
  std::vector<SettingsFileError> skipped;
};

// The saved machines. A machine with the id in use is dropped without a note,
// and of two files with one id the first by path is kept, silently.
SavedMachineListing list_saved_machines(const std::filesystem::path& data_folder,
                                        std::optional<std::string_view> in_use_id);

// Validates and writes "machine.json" (backup kept); gives the path written.
expected<std::filesystem::path, CoreError> save_machine_in_use(const std::filesystem::path& data_folder,
                                                               const MachineProfile& profile);

// Makes `new_machine` the machine in use, filing the former one under its id.
// The new machine keeps a non-empty id that neither the machine in use nor a
// saved machine has; otherwise it gets a fresh one from its name. Gives the
// machine as stored.
expected<MachineProfile, CoreError> add_saved_machine(const std::filesystem::path& data_folder,
                                                      const MachineProfile* in_use,
                                                      std::span<const MachineProfile> saved,
                                                      MachineProfile new_machine,
                                                      const IdRandomSource& draw = random_uuid_value);

// Deletes one file; the store's own file removal unless a caller passes its own.
using FileRemover = std::function<expected<void, base::FileError>(const std::filesystem::path&)>;
expected<void, base::FileError> remove_file(const std::filesystem::path& path);

struct MachineSwitch {
  // The machine now in use, as read.
  MachineProfile machine;
  // Set when the chosen machine's saved file could not be deleted after
  // "machine.json" already held it: the switch stands and the leftover file
  // stays hidden (its id is the one in use); the caller logs this.
  std::optional<base::FileError> leftover;
};

// Swaps the machine in use with the saved machine `id`. The machine in use's
// own id gives a copy and writes nothing; an id that breaks the id rule or
// has no saved file gives NoMachine and touches nothing.
expected<MachineSwitch, CoreError> switch_machine_in_use(const std::filesystem::path& data_folder,
                                                         const MachineProfile& in_use, std::string_view id,
                                                         const FileRemover& remove = remove_file);

// Renames the saved machine's file to "<id>.json.bak", replacing an older
// backup. An id that breaks the id rule or has no saved file gives NoMachine.
expected<void, CoreError> remove_saved_machine_file(const std::filesystem::path& data_folder, std::string_view id);

// The file error of a failed file-system call on `path`.
base::FileError file_error(const std::filesystem::path& path, std::error_code code);

}  // namespace torvane::core
