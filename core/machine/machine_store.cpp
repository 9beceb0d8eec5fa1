/*
 * Reads, checks, lists and writes the machine files under a data folder. Reading a saved machine
 * runs its bytes through one chain: UTF-8 test, JSON load, field checks, then clearing of the old
 * assistant text. Adding and switching both file the outgoing machine under its id before they
 * overwrite the file in use, so a failure between the two writes leaves a spare copy and not a
 * lost machine. Listing hides such a spare when it is given the id in use. Nothing is cached
 * between calls, so a caller's own list of saved machines is out of date after a change.
 */
#include "core/machine/machine_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "core/files/atomic_write.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_validate.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view machine_file_name = "machine.json";
constexpr std::string_view machines_folder_name = "machines";

// The extension includes its dot, so ".json" is 5 bytes: "a.JSON" passes, "a.jsonc" has 6 and
// fails, and "a.json.bak" fails because its extension is ".bak".
bool is_json_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() != 5 || ext[0] != '.') return false;
  constexpr std::string_view json = "json";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != json[i]) return false;
  }
  return true;
}

// The id rule of the machine and preset checks: 1 to 64 bytes of a-z, 0-9
// and '-', not starting with '-'. Only such an id may become a file name.
bool keeps_id_rule(std::string_view id) {
  // Runs the same id check that machine_profile_problems uses, on a list that is thrown away, so
  // one rule decides both what a profile may hold and what may be looked up as a file.
  geometry::field_problem_list list;
  geometry::check_id_field(list, "id", id);
  return list.problems.empty();
}

// Writes a machine as indented JSON, backup kept, without validating it.
expected<void, CoreError> write_machine_file(const fs::path& target, const MachineProfile& machine) {
  // Encoding comes first, so a machine that can't be encoded fails before the target file is
  // touched.
  auto text = write_machine_profile_json(machine);
  if (!text) return unexpected(std::move(text.error()));
  return write_file_atomic(target, *text, /*skip_backup=*/false);
}

// Follows links. The error_code form makes a missing or unreadable path come back as false instead
// of throwing.
bool is_existing_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

bool clear_ai_assistant_about(MachineProfile& machine) {
  // The whole text goes, including anything that follows the prefix.
  if (!machine.about.starts_with(AI_ASSISTANT_ABOUT_PREFIX)) return false;
  machine.about.clear();
  return true;
}

base::FileError file_error(const fs::path& path, std::error_code code) {
  return base::FileError{path, code, code.message()};
}

fs::path saved_machine_path(const fs::path& data_folder, std::string_view id) {
  return data_folder / machines_folder_name / fmt::format("{}.json", id);
}

expected<std::string, SettingsFileError> read_settings_file_text(const fs::path& path) {
  return settings_file_text(path, base::read_file(path));
}

expected<std::string, SettingsFileError> settings_file_text(const fs::path& path,
                                                            expected<std::string, base::FileError> bytes) {
  if (!bytes) return unexpected(SettingsFileError{path, read_failure_load_error(bytes.error())});
  if (!base::is_valid_utf8(*bytes))
    return unexpected(SettingsFileError{
        path, SettingsLoadError{SettingsLoadError::InvalidJson{base::Error{"the file isn't UTF-8 text"}}}});
  // Without the move the whole file text would be copied, since the value sits inside the
  // expected.
  return std::move(*bytes);
}

expected<MachineProfile, SettingsFileError> read_saved_machine_file(const fs::path& path) {
  auto text = read_settings_file_text(path);
  if (!text) return unexpected(std::move(text.error()));
  auto machine = load_machine_profile_text(*text);
  if (!machine) return unexpected(SettingsFileError{path, std::move(machine.error())});
  geometry::field_problem_list problems = machine_profile_problems(*machine);
  if (!problems.problems.empty())
    return unexpected(SettingsFileError{path, SettingsLoadError{SettingsLoadError::Problems{std::move(problems)}}});
  // Only the record in memory changes here. The old text stays in the file until the machine is
  // next written, as when a switch stores it as the machine in use.
  clear_ai_assistant_about(*machine);
  return std::move(*machine);
}

std::optional<fs::path> next_json_file_entry(fs::directory_iterator& it) {
  const fs::directory_iterator end;
  while (it != end) {
    // Copied, not referenced: the increment below replaces the entry this path belongs to.
    const fs::path path = it->path();
    std::error_code ec;
    const bool regular = fs::is_regular_file(path, ec);
    // Steps on before the path is returned, so the iterator already stands on the next unseen
    // entry and the caller can simply call again.
    it.increment(ec);
    // A listing that fails to advance has no further entries to offer.
    if (ec) it = end;
    if (regular && is_json_extension(path)) return path;
  }
  return std::nullopt;
}

std::vector<fs::path> list_json_files(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return paths;
  while (auto path = next_json_file_entry(it)) paths.push_back(std::move(*path));
  // Directory order is unspecified. Sorting makes it repeatable which of two files with one id
  // wins in list_saved_machines.
  std::stable_sort(paths.begin(), paths.end());
  return paths;
}

SavedMachineListing list_saved_machines(const fs::path& data_folder, std::optional<std::string_view> in_use_id) {
  SavedMachineListing listing;
  for (const fs::path& path : list_json_files(data_folder / machines_folder_name)) {
    // Each file is read and checked before its id is compared, so a broken file lands in the
    // skipped list and can't claim an id from a good one.
    auto machine = read_saved_machine_file(path);
    if (!machine) {
      listing.skipped.push_back(std::move(machine.error()));
      continue;
    }
    if (in_use_id && machine->id == *in_use_id) continue;
    // Files arrive in path order, so a match here means an earlier path already holds the id and
    // this one is dropped.
    const bool taken = std::any_of(listing.machines.begin(), listing.machines.end(),
                                   [&](const MachineProfile& m) { return m.id == machine->id; });
    if (taken) continue;
    listing.machines.push_back(std::move(*machine));
  }
  // Sorts small pairs of lower-cased name and index instead of whole profiles, folding each name
  // once. Names "Bravo", "alpha", "ALPHA" give ("bravo", 0), ("alpha", 1), ("alpha", 2) and come
  // out as 1, 2, 0.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(listing.machines.size());
  for (std::size_t i = 0; i < listing.machines.size(); ++i)
    keys.emplace_back(base::lower_case(listing.machines[i].name), i);
  // Compares names only and relies on the stable sort to keep equal names in path order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MachineProfile> sorted;
  sorted.reserve(keys.size());
  // Each index occurs once in the keys, so no profile is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(listing.machines[key.second]));
  listing.machines = std::move(sorted);
  return listing;
}

expected<fs::path, CoreError> save_machine_in_use(const fs::path& data_folder, const MachineProfile& profile) {
  // Checked before any write, so an invalid profile leaves the present "machine.json" as it is.
  geometry::field_problem_list problems = machine_profile_problems(profile);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  const fs::path target = data_folder / machine_file_name;
  auto written = write_machine_file(target, profile);
  if (!written) return unexpected(std::move(written.error()));
  return target;
}

expected<MachineProfile, CoreError> add_saved_machine(const fs::path& data_folder, const MachineProfile* in_use,
                                                      std::span<const MachineProfile> saved,
                                                      MachineProfile new_machine, const IdRandomSource& draw) {
  // A reference into new_machine, so it shows the new id once that is assigned below. The decision
  // to keep the id is therefore made first.
  const std::string& id = new_machine.id;
  const bool keeps_id = !id.empty() && (in_use == nullptr || in_use->id != id) &&
                        std::none_of(saved.begin(), saved.end(), [&](const MachineProfile& m) { return m.id == id; });
  if (!keeps_id) {
    auto fresh = unique_machine_id_from_slug(new_machine.name, in_use, saved, draw);
    if (!fresh) return unexpected(CoreError{CoreError::Encode{std::move(fresh.error())}});
    new_machine.id = std::move(*fresh);
  }
  // Runs before the machine in use is filed, although save_machine_in_use checks again: a rejected
  // new machine must not leave a filed copy behind.
  geometry::field_problem_list problems = machine_profile_problems(new_machine);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  // Filed before "machine.json" is overwritten, since that file may be the only place this machine
  // is stored. If the second write fails, the filed copy has the id still in use. With no machine
  // in use there is nothing to file.
  if (in_use != nullptr) {
    auto filed = write_machine_file(saved_machine_path(data_folder, in_use->id), *in_use);
    if (!filed) return unexpected(std::move(filed.error()));
  }
  auto written = save_machine_in_use(data_folder, new_machine);
  if (!written) return unexpected(std::move(written.error()));
  return new_machine;
}

expected<void, base::FileError> remove_file(const fs::path& path) { return base::remove_file(path); }

expected<MachineSwitch, CoreError> switch_machine_in_use(const fs::path& data_folder, const MachineProfile& in_use,
                                                         std::string_view id, const FileRemover& remove) {
  // Comes before the disk is consulted, so a leftover saved file with the same id is never read in
  // place of the machine in use.
  if (id == in_use.id) return MachineSwitch{clone_machine_profile(in_use), std::nullopt};
  // The id becomes part of a path below. Checking it first keeps out separators and dots that
  // could point outside the machines folder.
  if (!keeps_id_rule(id)) return unexpected(CoreError{CoreError::NoMachine{std::string(id)}});
  const fs::path chosen_path = saved_machine_path(data_folder, id);
  if (!is_existing_regular_file(chosen_path)) return unexpected(CoreError{CoreError::NoMachine{std::string(id)}});
  // The chosen machine is fully read and checked before the first write, so a broken file ends the
  // switch with both machines where they were.
  auto chosen = read_saved_machine_file(chosen_path);
  if (!chosen) return unexpected(CoreError{CoreError::Load{std::move(chosen.error())}});
  // From here the order matters: file the outgoing machine, store the chosen one, and only then
  // remove the chosen one's saved file. At each step both machines exist in at least one file.
  auto filed = write_machine_file(saved_machine_path(data_folder, in_use.id), in_use);
  if (!filed) return unexpected(std::move(filed.error()));
  auto written = save_machine_in_use(data_folder, *chosen);
  if (!written) return unexpected(std::move(written.error()));
  MachineSwitch result{std::move(*chosen), std::nullopt};
  // "machine.json" already holds the chosen machine, so the switch stands
  // even when its saved copy stays behind.
  if (auto removed = remove(chosen_path); !removed) result.leftover = std::move(removed.error());
  return result;
}

expected<void, CoreError> remove_saved_machine_file(const fs::path& data_folder, std::string_view id) {
  if (!keeps_id_rule(id)) return unexpected(CoreError{CoreError::NoMachine{std::string(id)}});
  const fs::path path = saved_machine_path(data_folder, id);
  if (!is_existing_regular_file(path)) return unexpected(CoreError{CoreError::NoMachine{std::string(id)}});
  std::error_code ec;
  // The new name ends in ".bak", which is_json_extension refuses, so the machine drops out of the
  // listing while its content stays in the same folder.
  fs::rename(path, append_to_file_name(path, ".bak"), ec);
  if (ec) return unexpected(CoreError{CoreError::Io{file_error(path, ec)}});
  return {};
}

}  // namespace torvane::core
