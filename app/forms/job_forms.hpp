// The job document forms: the job the page edits (`JobDoc`), read as the
// `doc` of save_job and autosave_job and written inside `OpenedJob`, and the
// answers about job files (saved job, recent entries, autosaves). Instants
// are written in UTC with "Z" and a fraction only when there is one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/part_forms.hpp"
#include "app/forms/preset_forms.hpp"
#include "base/json/record.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/autosave.hpp"
#include "core/files/job_file.hpp"
#include "core/files/recent_jobs.hpp"
#include "geometry/json_placement.hpp"

// An autosave as the page lists it: the stored record itself.
namespace torvane::core {

template <class V>
void fields(V& v, AutosaveEntry& e) {
  v.record("AutosaveEntry", base::json::skip_unknown);
  v("id", e.id);
  v("name", e.name);
  v("modified", e.modified);
  v("path", e.path);
}

}  // namespace torvane::core

namespace torvane::app::forms {

// The job the page holds while it is edited. `created` is the saved file's
// creation time as the page got it back, kept as text: the save takes it as
// the creation time when it reads as a timestamp, else stamps the current
// time; absent for a job never saved.
struct JobDoc {
  base::Uuid id;
  std::string name;
  core::ProcessPreset preset;
  geometry::Sheet sheet;
  std::vector<base::Uuid> part_ids;  // in the job's part order
  std::vector<geometry::Instance> instances;
  std::vector<core::StartPoint> starts;
  std::optional<base::Uuid> stock;     // the stock item the sheet is taken from
  std::optional<bool> offcuts;         // none: no choice made
  bool rest = false;
  std::optional<double> thickness_mm;  // when the job sets one
  std::optional<std::string> created;
};
// `created` has no default, so an array must reach it (null allowed): arrays
// of 6 to 11 elements fail at 11.
template <class V>
void fields(V& v, JobDoc& d) {
  v.record("JobDoc", base::json::skip_unknown);
  v("id", d.id);
  v("name", d.name);
  v("preset", d.preset);
  v("sheet", d.sheet);
  v("part_ids", d.part_ids);
  v("instances", d.instances);
  v("starts", d.starts, base::json::defaulted);
  v("stock", d.stock, base::json::defaulted);
  v("offcuts", d.offcuts, base::json::defaulted);
  v("rest", d.rest, base::json::defaulted);
  v("thickness_mm", d.thickness_mm, base::json::defaulted);
  v("created", d.created);
}

// The answer of open_job, recover_job, coupon_job and bevel_coupon_job.
struct OpenedJob {
  JobDoc doc;
  std::vector<PartInfo> parts;
  std::optional<std::filesystem::path> path;  // none: not read from a job file
  std::vector<std::string> warnings;
};
template <class V>
void fields(V& v, OpenedJob& o) {
  v.record("OpenedJob", base::json::skip_unknown);
  v("doc", o.doc);
  v("parts", o.parts);
  v("path", o.path);
  v("warnings", o.warnings);
}

// The answer of save_job.
struct SavedJob {
  std::filesystem::path path;
  base::Timestamp created;
  base::Timestamp modified;
  // What went wrong beside the save itself (the recent list not updated).
  std::vector<std::string> warnings;
};
template <class V>
void fields(V& v, SavedJob& s) {
  v.record("SavedJob", base::json::skip_unknown);
  v("path", s.path);
  v("created", s.created);
  v("modified", s.modified);
  v("warnings", s.warnings, base::json::defaulted, base::json::omit_default);
}

// One entry of the recent-jobs list, with whether its file is still there.
struct RecentEntry {
  std::filesystem::path path;
  std::string name;
  base::Timestamp opened;
  bool exists = false;
};
template <class V>
void fields(V& v, RecentEntry& r) {
  v.record("RecentEntry", base::json::skip_unknown);
  v("path", r.path);
  v("name", r.name);
  v("opened", r.opened);
  v("exists", r.exists);
}

inline RecentEntry recent_entry(const core::RecentJob& job, bool exists) {
  return RecentEntry{job.path, job.name, job.opened, exists};
}

// "This job was made for the machine "{job's}", not {in use}. It opened, but
// check the sheet and the parts before you cut."
std::string other_machine_warning(std::string_view job_machine, std::string_view machine_in_use);

}  // namespace torvane::app::forms
