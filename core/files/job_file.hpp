// The job document: one job's parts with their geometry, the copies and where
// they lie, the chosen start points, preset, sheet and stock item, kept as one
// indented JSON file (".torvane", the former ".vesk" read the same way).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/field_checks.hpp"
#include "geometry/json_part.hpp"
#include "geometry/json_placement.hpp"
#include "geometry/json_pline.hpp"
#include "geometry/part.hpp"

namespace torvane::core {

// A start point the user chose on a contour. Loading does not check that the
// part or the contour exists.
struct StartPoint {
  base::Uuid part_id;
  std::uint32_t contour_id = 0;  // the `id` of a contour of that part
  kernel::P at;

  friend bool operator==(const StartPoint&, const StartPoint&) = default;
};

// The saved job. After every successful load `schema` is 3; the writer puts 3
// whatever the record holds.
struct JobFile {
  std::uint32_t schema = CURRENT_SCHEMA;
  std::string app_version;  // the program version that saved the job
  base::Uuid id;            // also names the job's autosave
  std::string name;
  std::string machine_id;
  ProcessPreset preset;
  geometry::Sheet sheet;
  std::vector<geometry::Part> parts;
  std::vector<geometry::Instance> instances;
  std::vector<StartPoint> starts;
  std::optional<base::Uuid> stock;  // the stock item the sheet is taken from
  std::optional<bool> offcuts;      // unset, true or false
  bool rest = false;
  std::optional<double> thickness_mm;
  base::Timestamp created;
  base::Timestamp modified;

  friend bool operator==(const JobFile&, const JobFile&) = default;
};

// Closed, all three required.
template <class V>
void fields(V& v, StartPoint& s) {
  v.record("StartPoint", base::json::refuse_unknown);
  v("part_id", s.part_id);
  v("contour_id", s.contour_id);
  v("at", s.at);
}

// Closed; keys in any order, the positional form holds exactly the 16 values.
// `starts` reads as empty when absent, `stock` and `thickness_mm` read null as
// none; `offcuts` is written only when set, `rest` only when true, and
// `thickness_mm` only when set (not finite: null).
template <class V>
void fields(V& v, JobFile& j) {
  namespace json = base::json;
  v.record("JobFile", json::refuse_unknown);
  v("schema", j.schema);
  v("app_version", j.app_version);
  v("id", j.id);
  v("name", j.name);
  v("machine_id", j.machine_id);
  v("preset", j.preset);
  v("sheet", j.sheet);
  v("parts", j.parts);
  v("instances", j.instances);
  v("starts", j.starts, json::defaulted);
  v("stock", j.stock, json::defaulted);
  v("offcuts", j.offcuts, json::defaulted, json::omit_default);
  v("rest", j.rest, json::defaulted, json::omit_default);
  v("thickness_mm", j.thickness_mm, json::defaulted, json::omit_default);
  v("created", j.created);
  v("modified", j.modified);
}

// Every problem of a job, in check order, never stopping early: the preset's
// own problems under "preset.", the sheet sizes, then part by part a repeated
// id and an outline or hole that is not closed or has fewer than two vertices
// (once per part), then copy by copy a repeated id, a part that is not in the
// job and a placement number that is not finite. Empty means valid.
geometry::field_problem_list validate_job_file(const JobFile& job);

// The stored parts rebuilt in order: box, area and issue part ids computed
// again from the contours, then the stored marks, open lines, features and
// bevels given back. Never fails.
std::vector<geometry::Part> convert_loaded_parts(std::vector<geometry::Part> parts);

// A job file's text: the schema probe, schema 3 read directly, schema 1 and 2
// migrated through a parsed value (schema 1's preset loses "verified", the
// preset and the top level get schema 3, a null preset becomes {"schema": 3}),
// validate_job_file, then the fix-ups: a copy with a mirrored placement is
// marked mirrored, and the parts are rebuilt.
expected<JobFile, SettingsLoadError> load_job_file_text(std::string_view text);

// Reads the file and loads its text as above; changes nothing on disk.
expected<JobFile, JobFileError> load_job_file(const std::filesystem::path& path);

// The file's text: indented by two spaces, one final LF, and only a job that
// the loader takes back. The job's problems (validate_job_file) fail with
// Problems ("Fix these settings first: ..."); a value the writer would store
// in a form the reader refuses fails with Encode naming its field path (a
// number that is not finite where null is refused, a bulge outside -1..1);
// and the text is then read back through the loader's own probe, reader and
// checks, any refusal failing with Encode and the loader's message.
expected<std::string, CoreError> write_job_file_json(const JobFile& job);

// Writes the job with schema 3 (the errors above) and replaces the target in
// one rename without a backup (Io). Nothing is written when the writer fails.
// A job the user saves is a user document; an autosave is private data.
expected<void, CoreError> save_job_file(const std::filesystem::path& path, const JobFile& job,
                                        FileAccess access = FileAccess::user_document);

// "torvane" or "vesk" in any ASCII case; false without an extension.
bool is_job_file_extension(const std::filesystem::path& path);
// "dxf", "svg", "plt", "hpg", "hgl" or "hpgl" in any ASCII case (not "dxb").
bool has_drawing_extension(const std::filesystem::path& path);

}  // namespace torvane::core
