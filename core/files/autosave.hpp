// Autosaves of open jobs in the data folder's "autosave" folder, one complete
// job file per job id ("<id>.torvane"; former ".vesk" files are listed and
// deleted but never written), so that work survives a crash. Listing never
// fails: files that cannot be read or loaded are left out and left on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/files.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/errors.hpp"
#include "core/files/job_file.hpp"

namespace torvane::core {

inline constexpr std::string_view autosave_folder_name = "autosave";

// One autosave as the file holds it: the stored id, name and `modified`
// (not the file's name or time) and where the file is.
struct AutosaveEntry {
  base::Uuid id;
  std::string name;
  base::Timestamp modified;
  std::filesystem::path path;

  friend bool operator==(const AutosaveEntry&, const AutosaveEntry&) = default;
};

// "<data folder>/autosave/<id in lower-case hyphenated form>.<extension>".
std::filesystem::path autosave_path(const std::filesystem::path& data_folder, const base::Uuid& id,
                                    std::string_view extension);

// Writes the job to its ".torvane" autosave through save_job_file (so with
// its checks; the folder is created when missing), replacing an earlier one.
// Returns the path written.
expected<std::filesystem::path, CoreError> autosave_job_file(const std::filesystem::path& data_folder,
                                                             const JobFile& job);

// Removes the id's ".torvane" then ".vesk" autosave; a missing file (or
// folder) is no error, any other failure is returned at once.
expected<void, base::FileError> delete_autosaves(const std::filesystem::path& data_folder, const base::Uuid& id);

// Every file of the folder with a job-file extension that loads as a job,
// newest `modified` first (stable, so equal times keep the folder's byte
// order of names), then only the first entry of each job id.
std::vector<AutosaveEntry> list_autosaves(const std::filesystem::path& data_folder);

}  // namespace torvane::core
