// The job document commands: opening, saving, autosaving and recovering job
// files, discarding an autosave and listing the recent jobs, with the two
// conversions between a job file and the job the page edits.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/job_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/job_file.hpp"
#include "core/files/recent_jobs.hpp"

namespace torvane::app {

// The job as the page opens it: its document, one PartInfo per part, the
// path and the other-machine warning. Every part of the job joins
// `inner.parts` (a part of the same id is replaced, the others stay). Called
// with the state's lock held.
forms::OpenedJob open_job_document(AppInner& inner, core::JobFile job, std::optional<std::filesystem::path> path);

// The job file to write: the doc's parts copied from `inner.parts` (NotFound
// when one is missing), the machine in use's id, `created` from the doc when
// it reads as a timestamp, else `now`, and `modified` = `now`. Called with the
// state's lock held.
expected<core::JobFile, AppError> job_file_from_doc(const AppInner& inner, const forms::JobDoc& doc,
                                                    base::Timestamp now = base::timestamp_now());

// Reads the file before the lock is taken, then opens it and puts it first in
// the recent list.
expected<forms::OpenedJob, AppError> open_job(AppState& state, std::filesystem::path path);

// Writes the job file, then (only when it was written) puts it first in the
// recent list and removes the job's autosaves; all under the lock.
expected<forms::SavedJob, AppError> save_job(AppState& state, std::filesystem::path path, forms::JobDoc doc);

// Writes the job's autosave under the lock.
expected<void, AppError> autosave_job(AppState& state, forms::JobDoc doc);

// Opens the newest autosave of the job id without a path ("That autosave is
// gone." when there is none); the autosave stays.
expected<forms::OpenedJob, AppError> recover_job(AppState& state, base::Uuid id);

// Removes both autosave files of the job id; a missing one is no failure.
// Holds the state's lock, as every writer of the data folder's job files does.
expected<void, AppError> discard_autosave(AppState& state, base::Uuid id);

// recent.json's entries, newest first, each with whether its path exists now;
// takes no lock and never fails.
std::vector<forms::RecentEntry> recent_jobs(AppState& state);

// The entries of a recent list with whether their paths exist now.
std::vector<forms::RecentEntry> recent_entries(const std::vector<core::RecentJob>& jobs);

// The command rows of the seven job commands (forget_recent included).
std::span<const CommandRow> job_commands();

}  // namespace torvane::app
