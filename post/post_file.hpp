// The post settings file: a machine's post-processor settings written to a
// file of their own as indented JSON, and a file read back, either such a
// settings file or a SheetCAM post converted on top of the machine's post.
// The commands' locks, log line and app errors are the application's.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/files/errors.hpp"
#include "core/post/post_config.hpp"

namespace torvane::post {

// What reading a post file gives.
struct PostFile {
  std::string name;       // the file stem, or the SheetCAM post's own name
  std::string file_name;  // the file's display name
  core::PostConfig config;
  std::vector<std::string> notes;     // from the SheetCAM conversion
  std::vector<std::string> problems;  // the settings check's messages
  friend bool operator==(const PostFile&, const PostFile&) = default;
};

// A failure of export or import: `io` or `invalid`, with the user sentence.
struct PostFileError {
  core::AppErrorKind kind = core::AppErrorKind::invalid;
  std::string message;
  friend bool operator==(const PostFileError&, const PostFileError&) = default;
};

// What a SheetCAM post converts to.
struct ScpostImport {
  core::PostConfig config;
  std::vector<std::string> notes;
  std::optional<std::string> name;  // the post's own name, when it gives one
};
// The SheetCAM conversion of a text on top of base settings; none when the
// text is not a SheetCAM post.
using ScpostImporter = std::function<std::optional<ScpostImport>(std::string_view text, const core::PostConfig& base)>;

// Checks the settings, then writes their indented text to `path` through
// "<path>.tmp" beside it (removed again when the write fails), replacing a
// file that stands there; missing folders of the path are created.
expected<void, PostFileError> export_post_file(const std::filesystem::path& path, const core::PostConfig& post);

// Reads a settings file (extension "json" in any case) or converts a SheetCAM
// post on top of the machine's post (the defaults without one); the settings
// check's problems are listed, never refused.
expected<PostFile, PostFileError> read_post_file(const std::filesystem::path& path,
                                                 const std::optional<core::PostConfig>& machine_post,
                                                 const ScpostImporter& import_scpost);

}  // namespace torvane::post
