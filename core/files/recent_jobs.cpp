/*
 * The file is the only state here: each change loads the whole list, edits it in memory and passes
 * it to write_recent_jobs, which encodes it and replaces the file in one atomic write. Encoding
 * comes before the disk is touched, so a list that can't be encoded leaves the stored one in
 * place.
 */
#include "core/files/recent_jobs.hpp"

#include <algorithm>
#include <utility>

#include "base/files.hpp"
#include "core/files/atomic_write.hpp"

namespace torvane::core {

namespace {

void drop_path(std::vector<RecentJob>& jobs, const std::filesystem::path& path) {
  std::erase_if(jobs, [&](const RecentJob& j) { return j.path == path; });
}

}  // namespace

expected<std::string, CoreError> write_recent_file_json(const RecentFile& file) {
  auto text = base::json::write_text(file, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

std::vector<RecentJob> read_recent_jobs(const std::filesystem::path& data_folder) {
  auto bytes = base::read_file(data_folder / recent_file_name);
  if (!bytes) return {};
  auto file = load_settings_text(*bytes, LoaderSpec<RecentFile>{});
  if (!file) return {};
  // The explicit move is needed, since a member of a local is not moved on return by itself. The
  // schema read is dropped here; a later write sets it again from RecentFile's initializer.
  return std::move(file->jobs);
}

expected<void, CoreError> write_recent_jobs(const std::filesystem::path& data_folder,
                                            const std::vector<RecentJob>& jobs) {
  RecentFile file;
  file.jobs = jobs;
  auto text = write_recent_file_json(file);
  if (!text) return unexpected(std::move(text.error()));
  return write_file_atomic(data_folder / recent_file_name, *text, /*skip_backup=*/true);
}

expected<void, CoreError> remember_recent_job(const std::filesystem::path& data_folder,
                                              const std::filesystem::path& job_path, const std::string& name) {
  std::vector<RecentJob> jobs = read_recent_jobs(data_folder);
  // Dropping before inserting turns a repeat into a move to the front. It also keeps the trim from
  // costing an entry: with ten stored, reopening one gives 9 + 1 = 10.
  drop_path(jobs, job_path);
  jobs.insert(jobs.begin(), RecentJob{job_path, name, base::timestamp_now()});
  // Cuts from the back, where the oldest entries stand.
  if (jobs.size() > max_recent_jobs) jobs.resize(max_recent_jobs);
  return write_recent_jobs(data_folder, jobs);
}

expected<void, CoreError> forget_recent_job(const std::filesystem::path& data_folder,
                                            const std::filesystem::path& job_path) {
  std::vector<RecentJob> jobs = read_recent_jobs(data_folder);
  drop_path(jobs, job_path);
  return write_recent_jobs(data_folder, jobs);
}

}  // namespace torvane::core
