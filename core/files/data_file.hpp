// Data-file loading: the schema probe that every data file passes first, the
// in-memory migration of older schemas through a parsed value, the load errors
// with their user texts, and the one generic loader that the record stores wire
// to their records. Loaders take a file's text, never a path, and keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/files.hpp"
#include "base/json/json.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// The schema this version reads directly and writes.
inline constexpr std::uint32_t CURRENT_SCHEMA = 3;

// The version of a data file on its own; every other key is skipped with its
// value. Named "Probe" in the reader's messages.
struct SchemaProbe {
  std::optional<std::uint32_t> schema;
};
template <class V>
void fields(V& v, SchemaProbe& p) {
  v.record("Probe", base::json::skip_unknown);
  v("schema", p.schema);
}

// What a document whose top value is an array means to the probe.
enum class TopArray : std::uint8_t {
  // The probe record itself in its positional form: an array of exactly one
  // element, the version or null. Files that hold only the object form.
  probe,
  // The whole record in its positional form, which starts with the version:
  // the first element is the version (none for an empty array or null), the
  // rest is left for the record's reader. Files whose record may be written
  // as an array (costs, admin PIN, sync bookkeeping).
  record,
};

// The file's version (none for an absent key or null), or the reader's error.
// The whole text must be one JSON document, so a syntax error anywhere fails.
expected<std::optional<std::uint32_t>, base::Error> read_schema_version(std::string_view text,
                                                                        TopArray top = TopArray::probe);

// Why a data file's text failed to load. Its text is a predicate without a
// subject; callers put the file's name or words of their own in front of it.
struct SettingsLoadError {
  // The reader's error, or the system's description of a failed read.
  struct InvalidJson {
    base::Error error;
  };
  struct NoSchema {};
  struct Newer {
    std::uint32_t schema = 0;
  };
  // Only schema 0 reaches it; 1 and 2 are migrated.
  struct Old {
    std::uint32_t schema = 0;
  };
  // The record's own check found problems (never an empty list).
  struct Problems {
    geometry::field_problem_list problems;
  };
  // A folder, pipe, device or socket stands under the file's name.
  struct NotAFile {};
  std::variant<InvalidJson, NoSchema, Newer, Old, Problems, NotAFile> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// A load error together with the file it concerns.
struct SettingsFileError {
  std::filesystem::path path;
  SettingsLoadError error;
};

// The error of opening a job document.
struct JobFileError {
  // The file could not be read; the error names the whole path.
  struct Io {
    base::FileError error;
  };
  struct Load {
    SettingsFileError error;
  };
  // A text that holds no job at all (another program's file, a drawing, a
  // machine or preset file, bytes that are no text): saying which field is
  // wrong would mislead. `detail` is the reader's own text, for the log.
  struct NotAJob {
    std::filesystem::path path;
    std::string detail;
  };
  std::variant<Io, Load, NotAJob> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The bytes of a data file, or none when the file does not exist (the store
// then starts from its defaults). What is no file is NotAFile; any other
// failure to read it is the file's invalid-JSON load error with the system's
// description (read_failure_load_error).
expected<std::optional<std::string>, SettingsFileError> read_data_file(const std::filesystem::path& path);

// The load error of a data file that could not be read: NotAFile for what the
// reader refused as no file, else InvalidJson with the system's description.
SettingsLoadError read_failure_load_error(const base::FileError& error);

// "has no schema version", and the other predicates of a load error.
std::string fmt_settings_load_error(const SettingsLoadError& e);
// "<file name> <predicate>": the path's last component with anything that is
// not valid UTF-8 shown as U+FFFD, or the whole path when it has none.
std::string settings_load_error_to_string(const SettingsFileError& e);
// "Torvane couldn't open <whole path>: <cause>.", "<file name> isn't a
// Torvane job file." or the load error's text.
std::string fmt_job_file_error(const JobFileError& e);

// The file name shown in front of a load error.
std::string file_name_for_message(const std::filesystem::path& path);

// Schema 1 of a machine profile: drops the top-level "verified" and the "kind"
// inside "post". Later schemas and other shapes are left as they are.
void migrate_machine_profile_value(nlohmann::json& value, std::uint32_t schema);
// Schema 1 of a preset: drops the top-level "verified".
void strip_schema1_verified_key(nlohmann::json& value, std::uint32_t schema);

template <class T>
expected<T, base::Error> read_record_text(std::string_view text) {
  return base::json::read_text<T>(text);
}
template <class T>
expected<T, base::Error> read_record_value(const nlohmann::json& value) {
  return base::json::read_value<T>(value);
}

// What one kind of data file adds to the common loading steps. The readers
// default to the record's own JSON declaration.
template <class T>
struct LoaderSpec {
  // Reads a schema-3 document from its text.
  expected<T, base::Error> (*read_text)(std::string_view) = &read_record_text<T>;
  // Reads a migrated document from its parsed value.
  expected<T, base::Error> (*read_value)(const nlohmann::json&) = &read_record_value<T>;
  // Changes a schema-1 or schema-2 document in place; none when null.
  void (*migrate)(nlohmann::json&, std::uint32_t schema) = nullptr;
  // The record's check after reading: its problems, empty when valid.
  geometry::field_problem_list (*check)(const T&) = nullptr;
  // Whether the whole file may be the record's array form.
  TopArray top_array = TopArray::probe;
};

namespace detail {
// The common steps before the record is read: the probe and the version
// rules. Returns the version to read (1, 2 or 3) or the load error.
expected<std::uint32_t, SettingsLoadError> probe_for_load(std::string_view text, TopArray top);
// Schema 1 or 2: the parsed document, migrated, with its version set to 3
// (the key "schema" of an object, the first element of a record's array).
// Fails with the reader's error.
expected<nlohmann::json, base::Error> migrated_value(std::string_view text, std::uint32_t schema,
                                                     void (*migrate)(nlohmann::json&, std::uint32_t),
                                                     TopArray top);
}  // namespace detail

// Loads a data file's text: probe the version, refuse a missing, old or newer
// one, read schema 3 directly, migrate 1 and 2 through a parsed value, then
// run the check. Touches no file.
template <class T>
expected<T, SettingsLoadError> load_settings_text(std::string_view text, const LoaderSpec<T>& spec) {
  auto schema = detail::probe_for_load(text, spec.top_array);
  if (!schema) return unexpected(std::move(schema.error()));
  expected<T, base::Error> record = [&]() -> expected<T, base::Error> {
    if (*schema == CURRENT_SCHEMA) return spec.read_text(text);
    auto value = detail::migrated_value(text, *schema, spec.migrate, spec.top_array);
    if (!value) return unexpected(std::move(value.error()));
    return spec.read_value(*value);
  }();
  if (!record) return unexpected(SettingsLoadError{SettingsLoadError::InvalidJson{std::move(record.error())}});
  if (spec.check != nullptr) {
    geometry::field_problem_list problems = spec.check(*record);
    if (!problems.problems.empty())
      return unexpected(SettingsLoadError{SettingsLoadError::Problems{std::move(problems)}});
  }
  return std::move(*record);
}

}  // namespace torvane::core
