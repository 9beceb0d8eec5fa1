// Finished programs on disk: saving to a chosen path, dropping into the table
// folder the controller watches, and testing that folder. Nothing is written
// unless the safety checker passes the program.
//
// Programs go through a temporary file of their own ("<name>.<16 hex>.tmp",
// created exclusively, never a link or a file that stands there), flushed and
// renamed over the target, and removed on any failure: two computers sending
// one file name into a shared folder never write into one temporary file, and
// a leftover "<name>.tmp" of an earlier crash is left alone.
//
// The count after the first three findings includes the problems the checker
// only counted past its cap, read from the checker itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "core/post/post_config.hpp"
#include "kernel/pline.hpp"
#include "post/gcode_check.hpp"

namespace torvane::post {

struct TableFolderError {
  // The safety check's summary: up to three findings and the count of the rest.
  struct CheckFailed {
    std::string summary;
  };
  struct NoFolder {};
  // The folder as the caller passed it.
  struct FolderUnreachable {
    std::filesystem::path folder;
  };
  // The target file (or, for the folder test, the folder) and the system's text.
  struct WriteFailed {
    std::filesystem::path path;
    std::string system_error;
  };
  // The target is no file, or read-only: the writer's sentence about it.
  struct Refused {
    std::string sentence;
  };
  std::variant<CheckFailed, NoFolder, FolderUnreachable, WriteFailed, Refused> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The user sentence of each variant; paths as lossy UTF-8.
std::string fmt_table_folder_error(const TableFolderError& e);

// "Torvane folder test. Safe to delete.\r\n", the folder test's content.
inline constexpr std::string_view folder_test_content = "Torvane folder test. Safe to delete.\r\n";

// Runs the checker (a mill check when `mill` is present); CheckFailed when it
// finds anything.
expected<void, TableFolderError> safety_check_gcode(std::string_view program, const kernel::Rect& bed,
                                                    const core::PostConfig& post,
                                                    const std::optional<MillLimits>& mill);

// Writes the bytes as they are through an exclusive temporary file beside the
// target; no backup, no folder created, a link under the name written
// through. WriteFailed names the target; Refused says why it was not touched.
expected<void, TableFolderError> write_gcode_file_atomic(const std::filesystem::path& target,
                                                         std::string_view bytes);

// The check, then the atomic write to `target`.
expected<void, TableFolderError> save_gcode_file(const std::filesystem::path& target, std::string_view program,
                                                 const kernel::Rect& bed, const core::PostConfig& post,
                                                 const std::optional<MillLimits>& mill);

// NoFolder before anything else, then the check, then the folder (links
// followed), then the write; gives the full path written.
expected<std::filesystem::path, TableFolderError> send_gcode_to_table(
    const std::optional<std::filesystem::path>& folder, std::string_view file_name, std::string_view program,
    const kernel::Rect& bed, const core::PostConfig& post, const std::optional<MillLimits>& mill);

// Writes "torvane-test-{uuid}.tmp" into the folder and deletes it again. A
// failure names the folder and cleans nothing up.
expected<void, TableFolderError> test_table_folder(const std::filesystem::path& folder);

}  // namespace torvane::post
