#include "core/machine/machine_repair.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "core/files/atomic_write.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"
#include "core/machine/machine_validate.hpp"
#include "core/files/names.hpp"
#include "core/post/post_config.hpp"

namespace torvane::core {

namespace fs = std::filesystem;

namespace {

// Brings texts that still carry the former product name back to the
// library's wording, from the first library profile with the machine's id
// for which some text changed.
bool refresh_former_name_texts(MachineProfile& machine, const std::vector<MachineProfile>& library) {
  for (const MachineProfile& profile : library) {
    if (profile.id != machine.id) continue;
    bool changed = with_former_product_name(machine.about, profile.about);
    if (!machine.setup_notes.empty() && !profile.setup_notes.empty()) {
      for (std::string& note : machine.setup_notes)
        for (const std::string& library_note : profile.setup_notes)
          changed = with_former_product_name(note, library_note) || changed;
    }
    if (changed) return true;
  }
  return false;
}

}  // namespace

bool fill_missing_texts_from_builtin(MachineProfile& machine, const MachineProfile& library_profile) {
  if (library_profile.id != machine.id || !machine.controller.empty() || !machine.setup_notes.empty()) return false;
  machine.controller = library_profile.controller;
  machine.about = library_profile.about;
  machine.setup_notes = library_profile.setup_notes;
  return true;
}

// Library posts that zero Z by G92 once ended without cancelling it, leaving
// the offset in force for the next program on the controller. A machine set
// up from such a post whose footer is still the library's former one gets the
// footer the library writes now, so that its programs pass the check that
// asks for the cancel; a footer the user edited is left (the post check says
// what to add). Heights and probe values are the user's either way.
bool add_offset_cancel_to_former_library_footer(MachineProfile& machine, const std::vector<MachineProfile>& library) {
  for (const MachineProfile& profile : library) {
    if (profile.id != machine.id) continue;
    std::vector<std::string> former = profile.post.footer;
    std::erase(former, std::string("G92.1"));
    if (former.size() == profile.post.footer.size() || machine.post.footer != former) return false;
    machine.post.footer = profile.post.footer;
    return true;
  }
  return false;
}

expected<std::optional<MachineProfile>, SettingsFileError> repair_machine_at_startup(const fs::path& data_folder) {
  const fs::path path = data_folder / "machine.json";
  auto bytes = base::read_file(path);
  if (!bytes && bytes.error().code == std::errc::no_such_file_or_directory) return std::optional<MachineProfile>{};
  auto text = settings_file_text(path, std::move(bytes));
  if (!text) return unexpected(std::move(text.error()));
  auto loaded = load_machine_profile_text(*text);
  if (!loaded) return unexpected(SettingsFileError{path, std::move(loaded.error())});
  MachineProfile machine = std::move(*loaded);
  geometry::field_problem_list problems = machine_profile_problems(machine);
  if (!problems.problems.empty())
    return unexpected(SettingsFileError{path, SettingsLoadError{SettingsLoadError::Problems{std::move(problems)}}});

  std::vector<MachineProfile> library;
  for (auto& entry : load_builtin_machine_profiles())
    if (entry.result) library.push_back(std::move(*entry.result));

  bool changed = false;
  for (const MachineProfile& profile : library)
    if (fill_missing_texts_from_builtin(machine, profile)) {
      changed = true;
      break;
    }
  changed = refresh_former_name_texts(machine, library) || changed;
  changed = clear_ai_assistant_about(machine) || changed;
  changed = add_offset_cancel_to_former_library_footer(machine, library) || changed;
  if (machine.post == former_default_post_config()) {
    machine.post = default_post_config();
    changed = true;
  }
  // A failed save leaves the old file; the next start repairs again.
  if (changed) (void)save_machine_in_use(data_folder, machine);
  return std::optional<MachineProfile>{std::move(machine)};
}

expected<void, base::FileError> copy_folder_recursive(const fs::path& from, const fs::path& to) {
  if (auto made = base::create_folders(to); !made) return unexpected(std::move(made.error()));
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return unexpected(file_error(from, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return unexpected(file_error(from, ec));
    const fs::directory_entry& entry = *it;
    const fs::path target = to / entry.path().filename();
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return unexpected(file_error(entry.path(), ec));
    if (fs::is_directory(own)) {
      if (auto copied = copy_folder_recursive(entry.path(), target); !copied) return copied;
      continue;
    }
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) return unexpected(file_error(entry.path(), ec));
  }
  if (ec) return unexpected(file_error(from, ec));
  return {};
}

expected<bool, base::FileError> adopt_former_data_folder(const fs::path& former_folder, const fs::path& data_folder) {
  std::error_code ec;
  const fs::file_status data_status = fs::status(data_folder, ec);
  if (!ec && data_status.type() != fs::file_type::not_found) return false;
  if (!fs::exists(former_folder, ec) && !ec) return false;
  const fs::path adopting = append_to_file_name(data_folder, ".adopting");
  if (auto copied = copy_folder_recursive(former_folder, adopting); !copied) return unexpected(std::move(copied.error()));
  fs::rename(adopting, data_folder, ec);
  if (ec) return unexpected(file_error(adopting, ec));
  return true;
}

}  // namespace torvane::core
