/*
 * Writes post settings to a file and reads them back, turning failures into a PostFileError with a
 * kind and a message. Export checks, then serializes, then writes, so settings that fail the check
 * never reach the disk. Reading chooses its route by the extension alone, not by the content: json
 * goes to the settings parser, anything else to the importer the caller passes in. Both routes end
 * in the same settings check.
 */
#include "post/post_file.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/echo.hpp"
#include "base/files.hpp"
#include "base/json/plain.hpp"
#include "base/utf8.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/data_file.hpp"
#include "core/post/post_config_json.hpp"
#include "core/post/post_validate.hpp"
#include "core/files/read_limits.hpp"

namespace torvane::post {

namespace {

PostFileError post_file_error(core::AppErrorKind kind, std::string message) {
  return PostFileError{kind, std::move(message)};
}

// "json" in any ASCII letter case, and nothing else, after the last dot of a
// name whose dot is not its first character.
bool has_json_extension(const std::filesystem::path& path) {
  // The extension keeps its dot, hence five characters: post.JSON passes, post.json5 and
  // post.json.bak don't. The length test also keeps the index into `want` in range.
  const std::string ext = path.filename().extension().string();
  if (ext.size() != 5) return false;
  static constexpr std::string_view want = ".json";
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    // Folded by hand so that the result doesn't depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

expected<void, PostFileError> export_post_file(const std::filesystem::path& path, const core::PostConfig& post) {
  if (const geometry::field_problem_list problems = core::check_post_config(post); !problems.problems.empty()) {
    return unexpected(post_file_error(core::AppErrorKind::invalid, core::join_field_problems(problems)));
  }
  // The pretty writer's text already ends with the file's one line feed.
  const auto text = core::serialize_post_config_pretty(post);
  if (!text) return unexpected(post_file_error(core::AppErrorKind::invalid, text.error().message));
  // An exported file is the user's own: it keeps the umask's mode. The writer
  // removes the temporary file it made when a step fails.
  auto written = core::write_file_atomic(path, *text, /*skip_backup=*/true, core::FileAccess::user_document);
  if (!written) {
    const core::CoreError& e = written.error();
    const auto* io = std::get_if<core::CoreError::Io>(&e.value);
    // A refusal goes out in the core error's own wording. Other failures name the path and add the
    // I/O description, or the whole error text when the error isn't an Io and so has no
    // description.
    if (io && io->error.refusal != base::FileRefusal::None)
      return unexpected(post_file_error(core::AppErrorKind::io, core::fmt_core_error(e)));
    return unexpected(post_file_error(
        core::AppErrorKind::io,
        fmt::format("Torvane couldn't write {}: {}.", base::echo_text(base::lossy_utf8(path.native())),
                    io ? io->error.description : core::fmt_core_error(e))));
  }
  return {};
}

expected<PostFile, PostFileError> read_post_file(const std::filesystem::path& path,
                                                 const std::optional<core::PostConfig>& machine_post,
                                                 const ScpostImporter& import_scpost) {
  PostFile out;
  out.file_name = core::file_name_for_message(path);
  auto bytes = base::read_file(path, core::settings_file_limit);
  if (!bytes) {
    // A refusal brings its own full sentence with the file's name, so it isn't wrapped in the
    // general one below.
    if (bytes.error().refusal != base::FileRefusal::None)
      return unexpected(post_file_error(core::AppErrorKind::io, bytes.error().refusal_sentence(out.file_name)));
    return unexpected(post_file_error(core::AppErrorKind::io, fmt::format("Torvane couldn't read {}: {}.",
                                                                          out.file_name, bytes.error().description)));
  }
  // Decoding has no error result, so a file with broken UTF-8 is left for the parser or the
  // importer to judge.
  const std::string text = base::lossy_utf8(*bytes);
  const std::filesystem::path stem = path.filename().stem();
  // Only the last extension goes: router.v2.json is named router.v2. A path without a final name
  // has an empty stem and falls back to the display name.
  out.name = stem.empty() ? out.file_name : base::lossy_utf8(stem.native());
  if (has_json_extension(path)) {
    auto refused = [&](const std::string& why) {
      return unexpected(post_file_error(core::AppErrorKind::invalid,
                                        fmt::format("{} isn't a post Torvane exported ({}).", out.file_name, why)));
    };
    auto value = base::json::parse_text(text);
    if (!value) return refused(value.error().message);
    // Dropped before deserializing, so neither the presence nor the value of this key affects the
    // result. A value that isn't an object goes on unchanged for the deserializer to judge.
    if (value->is_object()) value->erase("kind");
    auto config = core::deserialize_post_config_from_value(*value);
    if (!config) return refused(config.error().message);
    out.config = std::move(*config);
  } else {
    const core::PostConfig base = machine_post ? *machine_post : core::default_post_config();
    // An empty importer counts as a text that didn't convert; calling an empty std::function would
    // throw.
    std::optional<ScpostImport> converted = import_scpost ? import_scpost(text, base) : std::nullopt;
    if (!converted) {
      return unexpected(post_file_error(
          core::AppErrorKind::invalid,
          fmt::format("{} isn't a SheetCAM post: it has none of OnInit, OnFinish, OnRapid, OnMove, OnPenDown or "
                      "OnPenUp.",
                      out.file_name)));
    }
    out.config = std::move(converted->config);
    out.notes = std::move(converted->notes);
    // Replaces the stem set above, so it has to come after it.
    if (converted->name) out.name = std::move(*converted->name);
  }
  // Export refuses on this same check, so a configuration returned with problems can't be exported
  // until they are put right.
  for (const geometry::FieldProblem& p : core::check_post_config(out.config).problems) out.problems.push_back(p.message);
  return out;
}

}  // namespace torvane::post
