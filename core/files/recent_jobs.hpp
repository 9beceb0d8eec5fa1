// The list of recently opened or saved job files, "recent.json" in the data
// folder: newest first, at most ten, no path twice. Reading never fails; a
// missing or damaged file reads as an empty list and is replaced on the next
// write.
//
// remember_recent_job and forget_recent_job read, change and write the file
// without a lock of their own: the callers (the application services) hold
// one lock around every writer of "recent.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "base/time.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"

namespace torvane::core {

inline constexpr std::string_view recent_file_name = "recent.json";
// At most this many entries after remember_recent_job.
inline constexpr std::size_t max_recent_jobs = 10;

struct RecentJob {
  std::filesystem::path path;  // the job file
  std::string name;            // the job's name when it was opened or saved
  base::Timestamp opened;      // when it was last opened or saved

  friend bool operator==(const RecentJob&, const RecentJob&) = default;
};

// The whole of "recent.json".
struct RecentFile {
  std::uint32_t schema = CURRENT_SCHEMA;
  std::vector<RecentJob> jobs;  // newest first

  friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

// Both closed, every key required.
template <class V>
void fields(V& v, RecentJob& r) {
  v.record("RecentJob", base::json::refuse_unknown);
  v("path", r.path);
  v("name", r.name);
  v("opened", r.opened);
}

template <class V>
void fields(V& v, RecentFile& r) {
  v.record("RecentFile", base::json::refuse_unknown);
  v("schema", r.schema);
  v("jobs", r.jobs);
}

// The file's text, indented, one final LF. Encode when a path is not UTF-8.
expected<std::string, CoreError> write_recent_file_json(const RecentFile& file);

// The stored list in stored order (neither length nor duplicates checked);
// empty for a missing, unreadable, broken or wrong-schema file.
std::vector<RecentJob> read_recent_jobs(const std::filesystem::path& data_folder);

// Writes "recent.json" with schema 3 and the list unchanged, without a
// backup; on failure the file is left as it was.
expected<void, CoreError> write_recent_jobs(const std::filesystem::path& data_folder,
                                            const std::vector<RecentJob>& jobs);

// Puts the file first, opened now, drops any entry with the same path (equal
// component by component; letter case counts) and keeps the first ten.
expected<void, CoreError> remember_recent_job(const std::filesystem::path& data_folder,
                                              const std::filesystem::path& job_path, const std::string& name);

// Removes every entry with that path and writes the list back, also when
// nothing was removed.
expected<void, CoreError> forget_recent_job(const std::filesystem::path& data_folder,
                                            const std::filesystem::path& job_path);

}  // namespace torvane::core
