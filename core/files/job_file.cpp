#include "core/files/job_file.hpp"

#include "core/files/read_limits.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <variant>

#include "base/files.hpp"
#include "core/files/atomic_write.hpp"
#include "core/preset/preset_validate.hpp"

namespace torvane::core {

namespace {

using geometry::field_problem_list;

bool contour_is_closed(const geometry::Contour& c) { return c.pline.closed && c.pline.vertices.size() >= 2; }

// Schema 1 and 2: the preset entry's own migration, before the top level
// gets schema 3. A preset that is neither an object nor null is left for the
// reader to refuse.
void migrate_job_value(nlohmann::json& value, std::uint32_t schema) {
  auto preset = value.find("preset");
  if (preset == value.end()) return;
  if (preset->is_null()) *preset = nlohmann::json::object();
  if (!preset->is_object()) return;
  strip_schema1_verified_key(*preset, schema);
  (*preset)["schema"] = CURRENT_SCHEMA;
}

// The first value that the writer would store in a form the reader refuses,
// named by its field path: a number that would become null where the reader
// refuses null, or a bulge outside -1..1. Optional numbers (`thickness_mm`, a
// feature's depth, a bevel's depths) read null as none and are not searched.
// It only names the field: the saved text is read back by the loader anyway.
class SavedFormCheck {
 public:
  const std::optional<std::string>& first() const { return first_; }

  void number(double x, const std::string& path) {
    if (!first_ && !std::isfinite(x)) first_ = path + " isn't a finite number";
  }
  void point(const kernel::P& p, const std::string& path) {
    number(p.x, path + ".x");
    number(p.y, path + ".y");
  }
  void pline(const kernel::Pline& pl, const std::string& path) {
    for (std::size_t i = 0; i < pl.vertices.size() && !first_; ++i) {
      const auto& v = pl.vertices[i];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge))
        first_ = fmt::format("{}.vertices[{}] isn't a finite number", path, i);
      else if (std::fabs(v.bulge) > 1.0)
        first_ = fmt::format("{}.vertices[{}] has a bulge outside -1..1", path, i);
    }
  }
  void contour(const geometry::Contour& c, const std::string& path) { pline(c.pline, path + ".pline"); }

  void bevel(const geometry::Bevel& b, const std::string& path) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          using B = geometry::Bevel;
          if constexpr (std::is_same_v<S, B::V> || std::is_same_v<S, B::A>) {
            number(s.angle_deg, path + ".angle_deg");
          } else if constexpr (std::is_same_v<S, B::YTop> || std::is_same_v<S, B::YBottom>) {
            number(s.angle_deg, path + ".angle_deg");
            number(s.land_mm, path + ".land_mm");
          } else {
            number(s.top_deg, path + ".top_deg");
            number(s.bottom_deg, path + ".bottom_deg");
            if constexpr (std::is_same_v<S, B::K>) number(s.land_mm, path + ".land_mm");
          }
        },
        b.shape);
  }

  void part(const geometry::Part& p, const std::string& path) {
    contour(p.outer, path + ".outer");
    for (std::size_t i = 0; i < p.holes.size(); ++i) contour(p.holes[i], fmt::format("{}.holes[{}]", path, i));
    point(p.bbox.min, path + ".bbox.min");
    point(p.bbox.max, path + ".bbox.max");
    number(p.area_mm2, path + ".area_mm2");
    for (std::size_t i = 0; i < p.issues.size(); ++i)
      if (p.issues[i].at) point(*p.issues[i].at, fmt::format("{}.issues[{}].at", path, i));
    for (std::size_t i = 0; i < p.marks.size(); ++i) pline(p.marks[i].pline, fmt::format("{}.marks[{}].pline", path, i));
    for (std::size_t i = 0; i < p.open_lines.size(); ++i) {
      pline(p.open_lines[i].pline, fmt::format("{}.open_lines[{}].pline", path, i));
      point(p.open_lines[i].at, fmt::format("{}.open_lines[{}].at", path, i));
    }
    for (std::size_t i = 0; i < p.features.size(); ++i) {
      const auto& f = p.features[i];
      pline(f.outline, fmt::format("{}.features[{}].outline", path, i));
      for (std::size_t k = 0; k < f.islands.size(); ++k)
        contour(f.islands[k], fmt::format("{}.features[{}].islands[{}]", path, i, k));
    }
    for (std::size_t i = 0; i < p.bevels.size(); ++i)
      bevel(p.bevels[i].bevel, fmt::format("{}.bevels[{}].bevel", path, i));
  }

  void job(const JobFile& j) {
    number(j.sheet.w_mm, "sheet.w_mm");
    number(j.sheet.l_mm, "sheet.l_mm");
    for (std::size_t i = 0; i < j.sheet.cut.size(); ++i)
      for (std::size_t k = 0; k < j.sheet.cut[i].size(); ++k)
        number(j.sheet.cut[i][k], fmt::format("sheet.cut[{}][{}]", i, k));
    for (std::size_t i = 0; i < j.parts.size() && !first_; ++i) part(j.parts[i], fmt::format("parts[{}]", i));
    for (std::size_t i = 0; i < j.instances.size() && !first_; ++i) {
      const auto& placed = j.instances[i].placed;
      if (!placed) continue;
      const std::string path = fmt::format("instances[{}].placed", i);
      number(placed->x_mm, path + ".x_mm");
      number(placed->y_mm, path + ".y_mm");
      number(placed->rotation_deg, path + ".rotation_deg");
    }
    for (std::size_t i = 0; i < j.starts.size() && !first_; ++i) point(j.starts[i].at, fmt::format("starts[{}].at", i));
  }

 private:
  std::optional<std::string> first_;
};

std::string ascii_lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

field_problem_list validate_job_file(const JobFile& job) {
  field_problem_list list = geometry::new_field_problem_list("");
  field_problem_list preset = geometry::new_field_problem_list("preset.");
  check_process_preset(preset, job.preset);
  geometry::append_field_problems(list, std::move(preset));

  geometry::check_positive_field(list, "sheet.w_mm", "Sheet width", job.sheet.w_mm);
  geometry::check_positive_field(list, "sheet.l_mm", "Sheet length", job.sheet.l_mm);

  std::set<base::Uuid> part_ids;
  for (std::size_t i = 0; i < job.parts.size(); ++i) {
    const geometry::Part& part = job.parts[i];
    if (!part_ids.insert(part.id).second)
      geometry::push_field_problem_text(list, fmt::format("parts[{}].id", i), "Two parts have the same ID.");
    bool closed = true;
    for (const geometry::Contour& c : geometry::part_contours_iter(part)) closed = closed && contour_is_closed(c);
    if (!closed)
      geometry::push_field_problem(list, fmt::format("parts[{}]", i),
                                   fmt::format("Part {} has an outline that isn't closed.", part.name));
  }

  std::set<base::Uuid> instance_ids;
  for (std::size_t i = 0; i < job.instances.size(); ++i) {
    const geometry::Instance& inst = job.instances[i];
    if (!instance_ids.insert(inst.id).second)
      geometry::push_field_problem_text(list, fmt::format("instances[{}].id", i),
                                        "Two parts on the sheet have the same ID.");
    if (!part_ids.contains(inst.part_id))
      geometry::push_field_problem_text(list, fmt::format("instances[{}].part_id", i),
                                        "A placed part refers to a part that isn't in the job.");
    if (inst.placed && !(std::isfinite(inst.placed->x_mm) && std::isfinite(inst.placed->y_mm) &&
                         std::isfinite(inst.placed->rotation_deg)))
      geometry::push_field_problem_text(list, fmt::format("instances[{}].placed", i), "A placement isn't a number.");
  }
  return list;
}

std::vector<geometry::Part> convert_loaded_parts(std::vector<geometry::Part> parts) {
  for (geometry::Part& stored : parts) {
    geometry::Part rebuilt =
        geometry::new_part_with_issues(stored.id, std::move(stored.name), std::move(stored.source),
                                       std::move(stored.outer), std::move(stored.holes), std::move(stored.issues));
    rebuilt.marks = std::move(stored.marks);
    rebuilt.open_lines = std::move(stored.open_lines);
    rebuilt.features = std::move(stored.features);
    rebuilt.bevels = std::move(stored.bevels);
    stored = std::move(rebuilt);
  }
  return parts;
}

namespace {

// Everything the loader checks before its fix-ups: the schema probe, the
// reader (schema 3 from the text, 1 and 2 migrated through a parsed value)
// and validate_job_file. Saving reads its own text back through it.
expected<JobFile, SettingsLoadError> read_job_file_text(std::string_view text) {
  LoaderSpec<JobFile> spec;
  spec.migrate = &migrate_job_value;
  spec.check = &validate_job_file;
  return load_settings_text(text, spec);
}

// Whether a text that failed to load was meant as a job, so that what is
// wrong with it helps: an object with a job's sheet and parts, the
// positional form (an array that starts with its schema number), or a text
// that begins as an object and is damaged further on. Anything else (another
// record's JSON, a preset export's array, a drawing, binary bytes) is no job.
bool looks_like_job(std::string_view text) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
  }
  if (value.is_array()) return !value.empty() && value.front().is_number_unsigned();
  return value.is_object() && value.contains("sheet") && value.contains("parts");
}

}  // namespace

expected<JobFile, SettingsLoadError> load_job_file_text(std::string_view text) {
  auto job = read_job_file_text(text);
  if (!job) return unexpected(std::move(job.error()));
  for (geometry::Instance& inst : job->instances)
    if (inst.placed && inst.placed->mirrored) inst.mirrored = true;
  job->parts = convert_loaded_parts(std::move(job->parts));
  return std::move(*job);
}

expected<JobFile, JobFileError> load_job_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path, job_file_limit);
  if (!bytes) return unexpected(JobFileError{JobFileError::Io{std::move(bytes.error())}});
  auto job = load_job_file_text(*bytes);
  if (!job) {
    if (!looks_like_job(*bytes))
      return unexpected(JobFileError{JobFileError::NotAJob{path, fmt_settings_load_error(job.error())}});
    return unexpected(JobFileError{JobFileError::Load{SettingsFileError{path, std::move(job.error())}}});
  }
  return std::move(*job);
}

expected<std::string, CoreError> write_job_file_json(const JobFile& job) {
  // The job's own problems first, in the words a user reads on opening it.
  field_problem_list problems = validate_job_file(job);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  SavedFormCheck check;
  check.job(job);
  if (check.first()) return unexpected(CoreError{CoreError::Encode{base::Error{*check.first()}}});
  auto text = base::json::write_text(job, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  // What is written must open again: the loader's own checks judge the text.
  auto back = read_job_file_text(*text);
  if (!back) {
    if (auto* problems = back.error().get<SettingsLoadError::Problems>())
      return unexpected(CoreError{CoreError::Problems{std::move(problems->problems)}});
    return unexpected(CoreError{CoreError::Encode{
        base::Error{fmt::format("the job wouldn't open again: it {}", fmt_settings_load_error(back.error()))}}});
  }
  return std::move(*text);
}

expected<void, CoreError> save_job_file(const std::filesystem::path& path, const JobFile& job, FileAccess access) {
  expected<std::string, CoreError> text = [&] {
    if (job.schema == CURRENT_SCHEMA) return write_job_file_json(job);
    JobFile copy = job;
    copy.schema = CURRENT_SCHEMA;
    return write_job_file_json(copy);
  }();
  if (!text) return unexpected(std::move(text.error()));
  return write_file_atomic(path, *text, /*skip_backup=*/true, access);
}

bool is_job_file_extension(const std::filesystem::path& path) {
  const std::string ext = ascii_lower_extension(path);
  return ext == "torvane" || ext == "vesk";
}

bool has_drawing_extension(const std::filesystem::path& path) {
  const std::string ext = ascii_lower_extension(path);
  return ext == "dxf" || ext == "svg" || ext == "plt" || ext == "hpg" || ext == "hgl" || ext == "hpgl";
}

}  // namespace torvane::core
