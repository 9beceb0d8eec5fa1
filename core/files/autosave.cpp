/*
 * Stores open jobs as files named by job id under the data folder and finds them again by reading
 * that folder. Saving and deleting build their paths with autosave_path, while listing goes by
 * what is on disk and takes the id from inside each file. Nothing is remembered between calls.
 */
#include "core/files/autosave.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

namespace torvane::core {

namespace {

expected<void, base::FileError> remove_if_present(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  // A file that is already gone counts as removed, so deleting the same id twice succeeds.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return unexpected(base::FileError{file, ec, ec.message()});
  return {};
}

}  // namespace

std::filesystem::path autosave_path(const std::filesystem::path& data_folder, const base::Uuid& id,
                                    std::string_view extension) {
  std::string name = base::uuid_text(id);
  name += '.';
  name += extension;
  return data_folder / autosave_folder_name / name;
}

expected<std::filesystem::path, CoreError> autosave_job_file(const std::filesystem::path& data_folder,
                                                             const JobFile& job) {
  std::filesystem::path path = autosave_path(data_folder, job.id, "torvane");
  auto saved = save_job_file(path, job, FileAccess::private_data);
  if (!saved) return unexpected(std::move(saved.error()));
  return path;
}

expected<void, base::FileError> delete_autosaves(const std::filesystem::path& data_folder, const base::Uuid& id) {
  auto first = remove_if_present(autosave_path(data_folder, id, "torvane"));
  if (!first) return first;
  return remove_if_present(autosave_path(data_folder, id, "vesk"));
}

std::vector<AutosaveEntry> list_autosaves(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = data_folder / autosave_folder_name;
  auto listing = base::list_folder(folder);
  // A folder that can't be listed gives the same empty result as one without autosaves.
  if (!listing) return {};
  std::vector<AutosaveEntry> entries;
  for (const base::FolderEntry& entry : *listing) {
    if (entry.kind != base::EntryKind::File) continue;
    std::filesystem::path path = folder / entry.name;
    if (!is_job_file_extension(path)) continue;
    auto job = load_job_file(path);
    if (!job) continue;
    entries.push_back(AutosaveEntry{job->id, std::move(job->name), job->modified, std::move(path)});
  }
  // The sort has to come before the filter below, which keeps the first entry it meets of an id.
  // With one job stored as modified 5 and modified 9, the 9 moves to the front, its insert
  // succeeds, and the insert for 5 returns false and drops that entry.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AutosaveEntry& a, const AutosaveEntry& b) { return a.modified > b.modified; });
  std::set<base::Uuid> seen;
  std::erase_if(entries, [&](const AutosaveEntry& e) { return !seen.insert(e.id).second; });
  return entries;
}

}  // namespace torvane::core
