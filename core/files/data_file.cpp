/*
 * Takes a data file from raw bytes to a version the loaders accept, or to an error with words for
 * the user. The text is first read for its schema number alone; probe_for_load judges that number,
 * and migrated_value then parses an older document again as a value that can be edited in place.
 * The header's load_settings_text runs these steps in that order, and migrated_value relies on it,
 * since it doesn't check the version itself. The message functions nest: each puts its own words
 * round the text of the error inside.
 */
#include "core/files/data_file.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json/messages.hpp"
#include "base/json/plain.hpp"
#include "base/echo.hpp"
#include "base/utf8.hpp"
#include "core/files/errors.hpp"

namespace torvane::core {
namespace {
// The probe of a file that may be its record's array form: an array gives its
// first element as the version and its other elements are skipped (still
// well-formed); any other value is read as the probe record.
struct RecordArrayProbe {
  // Stays empty for an empty array, a null version or an object without the key; probe_for_load
  // turns that into NoSchema.
  std::optional<std::uint32_t> schema;
};
}  // namespace
}  // namespace torvane::core

namespace torvane::base::json {
template <>
struct Codec<core::RecordArrayProbe> {
  static bool read(Source& s, core::RecordArrayProbe& out) {
    Kind kind = Kind::null;
    if (!s.peek(kind)) return false;
    // Anything but an array goes whole to SchemaProbe's codec, so an object gives the same version
    // and the same errors under either TopArray setting.
    if (kind != Kind::array) {
      core::SchemaProbe probe;
      if (!Codec<core::SchemaProbe>::read(s, probe)) return false;
      out.schema = probe.schema;
      return true;
    }
    if (!s.begin_array()) return false;
    bool more = false;
    if (!s.next_element(more)) return false;
    if (!more) return true;
    if (!Codec<std::optional<std::uint32_t>>::read(s, out.schema)) return false;
    // The rest has to be walked to reach the end of the array, so a syntax error behind the
    // version still fails the read. For [2, "x", {}] the 2 is already taken, two rounds skip "x"
    // and {}, and the third finds no more elements and returns true.
    while (true) {
      if (!s.next_element(more)) return false;
      if (!more) return true;
      if (!s.skip_value()) return false;
    }
  }
};
}  // namespace torvane::base::json

namespace torvane::core {

namespace json = base::json;

// The two probes differ only for arrays: [2, 5] gives version 2 as a record, but is refused by
// SchemaProbe, whose array form has exactly one element.
expected<std::optional<std::uint32_t>, base::Error> read_schema_version(std::string_view text, TopArray top) {
  if (top == TopArray::record) {
    auto probe = json::read_text<RecordArrayProbe>(text);
    if (!probe) return unexpected(std::move(probe.error()));
    return probe->schema;
  }
  auto probe = json::read_text<SchemaProbe>(text);
  if (!probe) return unexpected(std::move(probe.error()));
  return probe->schema;
}

expected<std::optional<std::string>, SettingsFileError> read_data_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // A missing file is a success without a value. An existing file of zero bytes gives an empty
  // string instead, which fails later as invalid JSON.
  if (bytes.error().code == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  return unexpected(SettingsFileError{path, read_failure_load_error(bytes.error())});
}

SettingsLoadError read_failure_load_error(const base::FileError& error) {
  if (error.refusal == base::FileRefusal::NotAFile) return SettingsLoadError{SettingsLoadError::NotAFile{}};
  return SettingsLoadError{SettingsLoadError::InvalidJson{base::Error{error.description}}};
}

namespace detail {

expected<std::uint32_t, SettingsLoadError> probe_for_load(std::string_view text, TopArray top) {
  auto version = read_schema_version(text, top);
  if (!version) return unexpected(SettingsLoadError{SettingsLoadError::InvalidJson{std::move(version.error())}});
  // This tests the optional inside the expected, so a version of 0 counts as present here and is
  // refused as Old further down.
  if (!*version) return unexpected(SettingsLoadError{SettingsLoadError::NoSchema{}});
  const std::uint32_t schema = **version;
  if (schema > CURRENT_SCHEMA) return unexpected(SettingsLoadError{SettingsLoadError::Newer{schema}});
  if (schema == 0) return unexpected(SettingsLoadError{SettingsLoadError::Old{schema}});
  return schema;
}

expected<nlohmann::json, base::Error> migrated_value(std::string_view text, std::uint32_t schema,
                                                     void (*migrate)(nlohmann::json&, std::uint32_t),
                                                     TopArray top) {
  auto value = json::parse_text(text, json::Duplicates::last_wins);
  if (!value) return unexpected(std::move(value.error()));
  // A record's array holds its version first (the probe found it there). The
  // probe's own one-element array has no object to take the new version, so
  // such a document is refused as a reader would.
  const bool record_array = top == TopArray::record && value->is_array() && !value->empty();
  // The key assignment below needs an object: nlohmann's operator[] with a key would turn null
  // into one and throw on an array or number.
  if (!record_array && !value->is_object())
    return unexpected(base::Error{json::msg::invalid_type(json::found_of(*value), json::msg::a_map)});
  // The migration gets the version as found, so the new number is set after it. It is set without
  // a migrate function too, so the record's reader sees the current schema either way.
  if (migrate != nullptr) migrate(*value, schema);
  if (record_array)
    (*value)[0] = CURRENT_SCHEMA;
  else
    (*value)["schema"] = CURRENT_SCHEMA;
  // `value` is the expected, not the document, so without the move the whole parsed tree would be
  // copied.
  return std::move(*value);
}

}  // namespace detail

std::string fmt_settings_load_error(const SettingsLoadError& e) {
  if (auto* v = e.get<SettingsLoadError::InvalidJson>())
    return fmt::format("isn't valid settings JSON ({})", v->error.message);
  if (e.is<SettingsLoadError::NoSchema>()) return "has no schema version";
  if (e.is<SettingsLoadError::NotAFile>()) return "isn't a file.";
  if (auto* v = e.get<SettingsLoadError::Newer>())
    return fmt::format("was made by a newer version of Torvane (schema {}). Update Torvane to use it.", v->schema);
  if (auto* v = e.get<SettingsLoadError::Old>())
    return fmt::format("uses an old format (schema {}) that this version of Torvane can't read", v->schema);
  // Problems is the one alternative left here. One added to the variant needs its own branch
  // above, or std::get throws.
  const auto& problems = std::get<SettingsLoadError::Problems>(e.value).problems;
  return fmt::format("has settings problems: {}", join_field_problems(problems));
}

std::string file_name_for_message(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A path ending in a slash has an empty filename(), and "." or ".." says nothing about which
  // file is meant, so "jobs/.." is shown in full.
  if (name.empty() || name == "." || name == "..") return base::echo_text(base::lossy_utf8(path.native()));
  return base::echo_text(base::lossy_utf8(name.native()));
}

std::string settings_load_error_to_string(const SettingsFileError& e) {
  return fmt::format("{} {}", file_name_for_message(e.path), fmt_settings_load_error(e.error));
}

std::string fmt_job_file_error(const JobFileError& e) {
  if (auto* v = e.get<JobFileError::Io>()) {
    // A refusal brings its own sentence and needs just the file name; other failures show the
    // whole path with the system's cause.
    if (v->error.refusal != base::FileRefusal::None)
      return v->error.refusal_sentence(file_name_for_message(v->error.path));
    return fmt::format("Torvane couldn't open {}: {}.", base::echo_text(base::lossy_utf8(v->error.path.native())),
                       v->error.description);
  }
  if (auto* v = e.get<JobFileError::NotAJob>())
    return fmt::format("{} isn't a Torvane job file.", file_name_for_message(v->path));
  return settings_load_error_to_string(std::get<JobFileError::Load>(e.value).error);
}

void migrate_machine_profile_value(nlohmann::json& value, std::uint32_t schema) {
  if (schema > 1 || !value.is_object()) return;
  value.erase("verified");
  auto post = value.find("post");
  // Erasing an absent key does nothing, but erasing by key from a non-object throws, hence the
  // check on "post". {"schema":1,"verified":true,"post":{"kind":"a","x":1}} becomes
  // {"schema":1,"post":{"x":1}}.
  if (post != value.end() && post->is_object()) post->erase("kind");
}

void strip_schema1_verified_key(nlohmann::json& value, std::uint32_t schema) {
  // migrated_value calls its migrate function for schema 2 as well, so the version has to be
  // tested here.
  if (schema < 2 && value.is_object()) value.erase("verified");
}

}  // namespace torvane::core
