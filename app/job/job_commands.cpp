/*
 * Moves jobs between the disk and the page. Opening or recovering a job puts its parts into the
 * shared store and leaves only their ids in the document, so saving and autosaving look each id up
 * there again and fail before writing when one is missing. Files are loaded before the lock is
 * taken, while saving, autosaving and discarding hold it throughout. Of these commands only open
 * and save put a job on the recent list.
 */
#include "app/job/job_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "app/commands/app_bodies.hpp"
#include "app/services/log.hpp"
#include "app/job/part_info.hpp"
#include "app/services/version.hpp"
#include "base/echo.hpp"
#include "base/utf8.hpp"
#include "core/files/autosave.hpp"
#include "core/files/errors.hpp"

namespace torvane::app {

template <>
struct FormName<forms::JobDoc> {
  static std::string name() { return "JobDoc"; }
};

namespace {

constexpr std::string_view job_target = "torvane_app::api";

// Anything at the path, a file or a folder; a path that cannot be looked at
// counts as gone.
bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form reports a path that can't be looked at through `ec` instead of throwing,
  // so one bad entry can't fail the whole recent list.
  return std::filesystem::exists(path, ec) && !ec;
}

// Why the recent list could not take the job, when it could not.
std::optional<std::string> remember_opened(const std::filesystem::path& data_dir, const std::filesystem::path& path,
                                           const std::string& name) {
  // A failure is logged here and also returned as text, so each caller decides whether the user
  // hears of it: save_job makes a warning of it, open_job does not.
  auto remembered = core::remember_recent_job(data_dir, path, name);
  if (remembered) return std::nullopt;
  std::string why = core::fmt_core_error(remembered.error());
  log_warn(job_target, fmt::format("recent list not updated: {}", why));
  return why;
}

}  // namespace

forms::OpenedJob open_job_document(AppInner& inner, core::JobFile job, std::optional<std::filesystem::path> path) {
  forms::OpenedJob opened;
  // A warning needs both ids: with no machine in use, or a job saved without one, there is nothing
  // to compare. The job opens either way.
  if (inner.machine && !job.machine_id.empty() && job.machine_id != inner.machine->id)
    opened.warnings.push_back(forms::other_machine_warning(job.machine_id, inner.machine->name));

  forms::JobDoc& doc = opened.doc;
  doc.id = job.id;
  doc.name = job.name;
  doc.preset = job.preset;
  doc.sheet = job.sheet;
  doc.instances = std::move(job.instances);
  doc.starts = std::move(job.starts);
  doc.stock = job.stock;
  doc.offcuts = job.offcuts;
  doc.rest = job.rest;
  doc.thickness_mm = job.thickness_mm;
  // Sent as text; job_file_from_doc reads it back into a timestamp at the next save, which is how
  // the creation time survives editing.
  doc.created = base::timestamp_text(job.created);
  doc.part_ids.reserve(job.parts.size());
  for (const auto& part : job.parts) doc.part_ids.push_back(part.id);

  // The ids and the infos are both read from `job.parts` before the loop below moves the parts
  // out, so this order has to stay.
  opened.parts = part_infos(job.parts);
  for (auto& part : job.parts) {
    const base::Uuid id = part.id;
    inner.parts.insert_or_assign(id, std::move(part));
  }
  opened.path = std::move(path);
  return opened;
}

expected<core::JobFile, AppError> job_file_from_doc(const AppInner& inner, const forms::JobDoc& doc,
                                                    base::Timestamp now) {
  core::JobFile job;
  job.parts.reserve(doc.part_ids.size());
  // The parts are copied because the store goes on being used, and they keep the order of
  // `part_ids`. The first id not found ends the conversion.
  for (const auto& id : doc.part_ids) {
    auto found = inner.parts.find(id);
    if (found == inner.parts.end())
      return unexpected(new_app_error_from_str(
          "A part's geometry is missing from this session. Add its DXF again.", ErrorKind::NotFound));
    job.parts.push_back(found->second);
  }
  // Set first as the fallback: a document without a creation time, or with text that doesn't read
  // as one, keeps `now` and is not refused.
  job.created = now;
  if (doc.created)
    if (auto read = base::read_timestamp(*doc.created)) job.created = *read;
  // The schema and app version are stamped anew at each write, not carried over from the file the
  // job was opened from.
  job.schema = core::CURRENT_SCHEMA;
  job.app_version = std::string(app_version());
  job.id = doc.id;
  job.name = doc.name;
  // The machine in use now, not the one the job was opened with. A job opened with the
  // other-machine warning and saved again therefore belongs to this machine. With no machine the
  // id is empty, which raises no warning on opening.
  job.machine_id = inner.machine ? inner.machine->id : std::string();
  job.preset = doc.preset;
  job.sheet = doc.sheet;
  job.instances = doc.instances;
  job.starts = doc.starts;
  job.stock = doc.stock;
  job.offcuts = doc.offcuts;
  job.rest = doc.rest;
  job.thickness_mm = doc.thickness_mm;
  job.modified = now;
  return job;
}

expected<forms::OpenedJob, AppError> open_job(AppState& state, std::filesystem::path path) {
  auto job = core::load_job_file(path);
  if (!job) return unexpected(app_error_from_job_load_error(std::move(job.error())));
  // Copied before the job is moved into open_job_document; the recent list needs it afterwards.
  const std::string name = job->name;
  auto inner = lock_inner(state);
  forms::OpenedJob opened = open_job_document(*inner, std::move(*job), path);
  // The returned reason is left unused: the job is open, and the failure is already in the log.
  remember_opened(state.data_dir, path, name);
  log_info(job_target, "opened job", {{"path", path}});
  return opened;
}

expected<forms::SavedJob, AppError> save_job(AppState& state, std::filesystem::path path, forms::JobDoc doc) {
  auto inner = lock_inner(state);
  // No time is passed, so the default is taken once, and a job saved for the first time gets equal
  // `created` and `modified` times.
  auto job = job_file_from_doc(*inner, doc);
  if (!job) return unexpected(std::move(job.error()));
  if (auto saved = core::save_job_file(path, *job); !saved) {
    // A folder that is not there is not made: the refusal says what the
    // exports say.
    const auto* io = saved.error().get<core::CoreError::Io>();
    // Only a missing folder that the writer did not refuse by its own rules gets this sentence
    // with the full path; every other failure goes through the common settings write error.
    if (io && io->error.refusal == base::FileRefusal::None && io->error.code == std::errc::no_such_file_or_directory)
      return unexpected(new_app_error(fmt::format("Torvane couldn't write {}: {}.",
                                                  base::echo_text(base::lossy_utf8(path.native())),
                                                  io->error.description),
                                      ErrorKind::Io));
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  }
  // The job is saved; a list that did not take it is said beside that, or
  // the job would be missing from the start screen without a word.
  std::vector<std::string> warnings;
  if (auto not_listed = remember_opened(state.data_dir, path, doc.name))
    warnings.push_back("The job was saved, but the list of recent jobs wasn't updated. " + *not_listed);
  // Cleared only after the write succeeded, since until then the autosave may hold the only copy
  // of the latest edits. A failure here is logged and does not undo the save.
  if (auto cleared = core::delete_autosaves(state.data_dir, doc.id); !cleared)
    log_warn(job_target, fmt::format("autosave not cleared: {}", cleared.error().message()));
  log_info(job_target, "saved job", {{"path", path}});
  // `path` is moved here, so the log line has to come before. The times are those written to the
  // file, which tells the caller the creation time a first save settled on.
  return forms::SavedJob{std::move(path), job->created, job->modified, std::move(warnings)};
}

expected<void, AppError> autosave_job(AppState& state, forms::JobDoc doc) {
  auto inner = lock_inner(state);
  auto job = job_file_from_doc(*inner, doc);
  if (!job) return unexpected(std::move(job.error()));
  // Uses the same conversion as save_job, but leaves the recent list and the user's own job file
  // alone.
  if (auto saved = core::autosave_job_file(state.data_dir, *job); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  return {};
}

expected<forms::OpenedJob, AppError> recover_job(AppState& state, base::Uuid id) {
  const auto autosaves = core::list_autosaves(state.data_dir);
  // Takes the first entry with this id, so the order of the list decides which autosave is opened
  // when there are two.
  auto entry = std::find_if(autosaves.begin(), autosaves.end(), [&](const auto& e) { return e.id == id; });
  if (entry == autosaves.end())
    return unexpected(new_app_error_from_str("That autosave is gone.", ErrorKind::NotFound));
  // The lock isn't held yet, so an autosave removed since the listing shows up here as a load
  // error.
  auto job = core::load_job_file(entry->path);
  if (!job) return unexpected(app_error_from_job_load_error(std::move(job.error())));
  auto inner = lock_inner(state);
  // Without a path the recovered job isn't tied to the autosave file.
  return open_job_document(*inner, std::move(*job), std::nullopt);
}

expected<void, AppError> discard_autosave(AppState& state, base::Uuid id) {
  // autosave_job takes the same lock, so no autosave can be written in the middle of the removal.
  auto inner = lock_inner(state);
  if (auto removed = core::delete_autosaves(state.data_dir, id); !removed)
    return unexpected(new_app_error(
        fmt::format("Torvane couldn't remove the autosave: {}.", removed.error().description), ErrorKind::Io));
  return {};
}

std::vector<forms::RecentEntry> recent_entries(const std::vector<core::RecentJob>& jobs) {
  std::vector<forms::RecentEntry> entries;
  entries.reserve(jobs.size());
  // The disk is looked at once per entry. An entry whose path is gone stays in the answer, marked
  // as missing.
  for (const auto& job : jobs) entries.push_back(forms::recent_entry(job, something_at(job.path)));
  return entries;
}

std::vector<forms::RecentEntry> recent_jobs(AppState& state) {
  return recent_entries(core::read_recent_jobs(state.data_dir));
}

namespace {

// forget_recent answers in the form of recent_jobs.
expected<std::vector<forms::RecentEntry>, AppError> forget_recent_entries(AppState& state,
                                                                          std::filesystem::path path) {
  auto left = forget_recent(state, path);
  if (!left) return unexpected(std::move(left.error()));
  // Built from the list forget_recent returned, so the file isn't read a second time.
  return recent_entries(*left);
}

// The row named "forget_recent" runs the wrapper above, not the function of that name, so that its
// answer has the same form as that of "recent_jobs".
constexpr std::array<CommandRow, 7> job_rows = {
    command_row<&recent_jobs, GivenState>("recent_jobs", Runs::task),
    // Forgetting only removes a list entry, so any text the list may hold is taken.
    command_row<&forget_recent_entries, GivenState, Arg<"path", std::filesystem::path, false, false>>(
        "forget_recent", Runs::task),
    command_row<&open_job, GivenState, Arg<"path", std::filesystem::path>>("open_job", Runs::task),
    command_row<&save_job, GivenState, Arg<"path", std::filesystem::path>, Arg<"doc", forms::JobDoc>>("save_job",
                                                                                                    Runs::task),
    command_row<&autosave_job, GivenState, Arg<"doc", forms::JobDoc>>("autosave_job", Runs::task),
    command_row<&recover_job, GivenState, Arg<"id", base::Uuid>>("recover_job", Runs::task),
    command_row<&discard_autosave, GivenState, Arg<"id", base::Uuid>>("discard_autosave", Runs::task),
};

}  // namespace

std::span<const CommandRow> job_commands() { return job_rows; }

}  // namespace torvane::app
