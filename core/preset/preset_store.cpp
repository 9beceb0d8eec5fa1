/*
 * Turns a data folder into a sorted list of presets and writes single presets back to it. Listing
 * takes each file through reading, loading and a duplicate-id test, and a file that fails one of
 * these goes into the skipped report without stopping the rest. Saving and deleting derive the
 * file name from the id, so both check the id before they build a path. give_presets_their_machine
 * chains listing and saving, while the remaining functions work on presets in memory. Nothing is
 * cached between calls, so a change on disk shows at the next listing.
 */
#include "core/preset/preset_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "base/order.hpp"
#include "base/unicode.hpp"
#include "core/files/atomic_write.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_validate.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view presets_folder_name = "presets";

// Puts the id into the path as it stands, so a caller must have passed it through the id check
// first, as save_preset_file and delete_preset_file do.
fs::path preset_path(const fs::path& data_folder, std::string_view id) {
  return data_folder / presets_folder_name / fmt::format("{}.json", id);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order of the lower-cased texts. The ordering is weak because texts that differ only in
// case, such as "Steel" and "STEEL", come out equivalent without being equal.
std::weak_ordering compare_lowered(std::string_view a, std::string_view b) {
  const std::string la = base::lower_case(a);
  const std::string lb = base::lower_case(b);
  const int c = la.compare(lb);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace

PresetFileListing list_preset_files(const fs::path& data_folder) {
  PresetFileListing listing;
  std::unordered_map<std::string, fs::path> kept_ids;
  for (const fs::path& path : list_json_files(data_folder / presets_folder_name)) {
    auto text = read_settings_file_text(path);
    if (!text) {
      // A read error is already a SettingsFileError; the load error further down carries no path,
      // so it is added there.
      listing.skipped.push_back(std::move(text.error()));
      continue;
    }
    auto preset = load_preset_text(*text);
    if (!preset) {
      listing.skipped.push_back(SettingsFileError{path, std::move(preset.error())});
      continue;
    }
    if (auto kept = kept_ids.find(preset->id); kept != kept_ids.end()) {
      geometry::field_problem_list problems = geometry::new_field_problem_list("");
      geometry::push_field_problem(
          problems, "id",
          fmt::format("It has the same ID as {}, which Torvane used instead.", file_name_for_message(kept->second)));
      listing.skipped.push_back(
          SettingsFileError{path, SettingsLoadError{SettingsLoadError::Problems{std::move(problems)}}});
      continue;
    }
    // The id is copied here because the push_back below moves the preset away.
    kept_ids.emplace(preset->id, path);
    listing.presets.push_back(std::move(*preset));
  }
  // Keys computed once: the lower-case mapping is the costly part.
  struct Key {
    std::string material;
    double thickness_mm;
    std::uint16_t amps;
    std::string name;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(listing.presets.size());
  for (std::size_t i = 0; i < listing.presets.size(); ++i) {
    const ProcessPreset& p = listing.presets[i];
    keys.push_back(Key{base::lower_case(p.material), p.thickness_mm, p.amps, base::lower_case(p.name), i});
  }
  // Must rank as compare_presets_for_listing does, so change both together. Presets with equal
  // keys keep the order their files were read in, because the sort is stable.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (int c = a.material.compare(b.material); c != 0) return c < 0;
    if (auto c = base::total_cmp(a.thickness_mm, b.thickness_mm); c != 0) return c < 0;
    if (a.amps != b.amps) return a.amps < b.amps;
    return a.name < b.name;
  });
  std::vector<ProcessPreset> sorted;
  sorted.reserve(keys.size());
  // Each index occurs once in the keys, so no preset is moved from twice.
  for (const Key& k : keys) sorted.push_back(std::move(listing.presets[k.index]));
  listing.presets = std::move(sorted);
  return listing;
}

expected<fs::path, CoreError> save_preset_file(const fs::path& data_folder, const ProcessPreset& preset) {
  geometry::field_problem_list problems = validate_process_preset(preset);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  // Only an id the check accepted becomes part of the path.
  const fs::path target = preset_path(data_folder, preset.id);
  std::string text = preset_pretty_text(preset);
  text.push_back('\n');
  auto written = write_file_atomic(target, text, /*skip_backup=*/false);
  if (!written) return unexpected(std::move(written.error()));
  return target;
}

expected<void, CoreError> delete_preset_file(const fs::path& data_folder, std::string_view id) {
  geometry::field_problem_list id_problems;
  geometry::check_id_field(id_problems, "id", id);
  if (!id_problems.problems.empty()) return unexpected(CoreError{CoreError::NoPreset{std::string(id)}});
  const fs::path target = preset_path(data_folder, id);
  // With an error code the test does not throw: a target that is missing or cannot be examined
  // gives false and ends as NoPreset.
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return unexpected(CoreError{CoreError::NoPreset{std::string(id)}});
  // A backup left by an earlier save or delete is replaced.
  fs::rename(target, append_to_file_name(target, ".bak"), ec);
  if (ec) return unexpected(CoreError{CoreError::Io{file_error(target, ec)}});
  return {};
}

// Stops at the first failed save: presets saved before it stay changed, and their count is lost to
// the error.
expected<std::size_t, CoreError> give_presets_their_machine(const fs::path& data_folder,
                                                            std::string_view machine_id) {
  std::size_t saved = 0;
  // The loop binds to a member of the returned temporary, which keeps the whole listing alive
  // until the loop ends.
  for (ProcessPreset& preset : list_preset_files(data_folder).presets) {
    if (!preset.machine_id.empty()) continue;
    preset.machine_id = std::string(machine_id);
    auto written = save_preset_file(data_folder, preset);
    if (!written) return unexpected(std::move(written.error()));
    ++saved;
  }
  return saved;
}

// The pointer leads into the caller's storage, so it goes stale when that container reallocates or
// is destroyed.
const ProcessPreset* find_preset_by_id(std::span<const ProcessPreset> presets, std::string_view id) {
  for (const ProcessPreset& p : presets)
    if (p.id == id) return &p;
  return nullptr;
}

expected<std::string, base::Error> new_preset_id(std::span<const ProcessPreset> presets, std::string_view name,
                                                 const IdRandomSource& draw) {
  std::string base = slug_from_name(name);
  if (base.empty()) base = "preset";
  return unique_preset_id_from_slug(base, presets, draw);
}

std::weak_ordering compare_presets_for_listing(const ProcessPreset& a, const ProcessPreset& b) {
  if (auto c = compare_lowered(a.material, b.material); c != 0) return c;
  if (auto c = base::total_cmp(a.thickness_mm, b.thickness_mm); c != 0) return c;
  if (auto c = a.amps <=> b.amps; c != 0) return c;
  return compare_lowered(a.name, b.name);
}

bool same_material(std::string_view a, std::string_view b) {
  a = base::trim_white_space(a);
  b = base::trim_white_space(b);
  // Lowering ASCII letters keeps the length, so names of different length cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_same_cut_preset(const ProcessPreset& a, const ProcessPreset& b) {
  if (a.process != b.process) return false;
  if (!same_material(a.material, b.material)) return false;
  // Negated so that a NaN thickness counts as different. The tolerance does not chain: 3.00
  // matches 3.04 and 3.04 matches 3.08, but 3.00 and 3.08 do not match.
  if (!(std::fabs(a.thickness_mm - b.thickness_mm) <= 0.05)) return false;
  switch (a.process) {
    case Process::Plasma:
      return a.amps == b.amps;
    case Process::Laser:
      // Presence is compared first: two presets that both lack the settings count as the same, one
      // with and one without do not. Mill and waterjet follow this pattern.
      if (a.laser.has_value() != b.laser.has_value()) return false;
      return !a.laser || a.laser->power_percent == b.laser->power_percent;
    case Process::Mill:
      if (a.mill.has_value() != b.mill.has_value()) return false;
      return !a.mill || a.mill->tool_diameter_mm == b.mill->tool_diameter_mm;
    case Process::Waterjet:
      if (a.waterjet.has_value() != b.waterjet.has_value()) return false;
      return !a.waterjet || a.waterjet->quality == b.waterjet->quality;
  }
  // Reached only when process holds a value outside the enumeration.
  return false;
}

}  // namespace torvane::core
