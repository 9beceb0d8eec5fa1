/*
 * Checks a finished G-code program and puts it on disk, at a path the caller picked or in the
 * table folder, and tries out that folder with a throwaway file. Saving and sending both run the
 * safety check first and then hand the bytes to one atomic write, so a program with findings
 * leaves the target untouched. Failures travel back as TableFolderError values, which
 * fmt_table_folder_error turns into the sentence the user reads. write_gcode_file_atomic does no
 * check itself, so a new caller has to run the check before it.
 */
#include "post/table_folder.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

#include "base/echo.hpp"
#include "base/files.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/files/data_file.hpp"

namespace torvane::post {

namespace fs = std::filesystem;

namespace {

std::string shown_path(const fs::path& path) { return base::echo_text(base::lossy_utf8(path.native())); }

TableFolderError write_failed(const fs::path& path, std::string system_error) {
  return TableFolderError{TableFolderError::WriteFailed{path, std::move(system_error)}};
}

// An existing folder, links followed; a path the system cannot look at is
// not one.
bool is_existing_folder(const fs::path& folder) {
  // The error_code overload reports a failed lookup here instead of throwing, so a lost share
  // reads as no folder.
  std::error_code ec;
  return fs::is_directory(folder, ec) && !ec;
}

TableFolderError folder_unreachable(const fs::path& folder) {
  return TableFolderError{TableFolderError::FolderUnreachable{folder}};
}

// The first three findings and how many more there were: the kept findings
// past the third plus those the checker only counted.
std::string check_summary(const std::vector<geometry::Issue>& issues, std::size_t unlisted) {
  // With problems past the cap the checker's last entry is its count note.
  const std::size_t kept = unlisted > 0 ? issues.size() - 1 : issues.size();
  std::string out;
  for (std::size_t i = 0; i < kept && i < 3; ++i) {
    if (i > 0) out += ' ';
    out += issues[i].message;
  }
  // With 60 problems the checker lists 50 and a note, so issues has 51 entries and unlisted is 10:
  // kept is 50 and the rest is 47 + 10 = 57. The kept > 3 test keeps the unsigned subtraction from
  // wrapping.
  const std::size_t rest = (kept > 3 ? kept - 3 : 0) + unlisted;
  if (rest > 0) out += fmt::format(" ({} more)", rest);
  return out;
}

}  // namespace

std::string fmt_table_folder_error(const TableFolderError& e) {
  // The visitor needs a case for each alternative of the variant; a new one without a sentence
  // here doesn't compile.
  return std::visit(
      base::Overloaded{
          [](const TableFolderError::CheckFailed& c) {
            return fmt::format("The G-code didn't pass the safety check, so it wasn't written. {}", c.summary);
          },
          [](const TableFolderError::NoFolder&) {
            return std::string("No table folder is set. An admin can set it in Settings > Machine.");
          },
          [](const TableFolderError::FolderUnreachable& f) {
            return fmt::format(
                "Can't reach the table folder at {}. Check the network share or change it in Settings.",
                shown_path(f.folder));
          },
          [](const TableFolderError::Refused& r) { return r.sentence; },
          [](const TableFolderError::WriteFailed& w) {
            return fmt::format(
                "Torvane couldn't write {}: {}. Check that the folder exists and you can write to it.",
                shown_path(w.path), w.system_error);
          },
      },
      e.value);
}

expected<void, TableFolderError> safety_check_gcode(std::string_view program, const kernel::Rect& bed,
                                                    const core::PostConfig& post,
                                                    const std::optional<MillLimits>& mill) {
  // The checker is a named object because its count of unlisted problems is read after the run.
  GcodeChecker checker =
      new_gcode_checker(BedRect{bed.min.x, bed.min.y, bed.max.x, bed.max.y}, post, mill);
  const std::vector<geometry::Issue> issues = check_gcode(checker, program);
  if (issues.empty()) return {};
  return unexpected(TableFolderError{TableFolderError::CheckFailed{check_summary(issues, checker.more_problems)}});
}

expected<void, TableFolderError> write_gcode_file_atomic(const fs::path& target, std::string_view bytes) {
  auto how = base::user_document_write(target);
  if (!how) return unexpected(write_failed(target, how.error().message));
  auto written = base::write_file_atomic(target, bytes, *how);
  if (!written) {
    const base::FileError& e = written.error();
    // A refusal brings its own sentence, built here while the target's name is at hand; other
    // failures keep the system's text.
    if (e.refusal != base::FileRefusal::None)
      return unexpected(TableFolderError{TableFolderError::Refused{e.refusal_sentence(core::file_name_for_message(target))}});
    return unexpected(write_failed(target, e.description));
  }
  return {};
}

expected<void, TableFolderError> save_gcode_file(const fs::path& target, std::string_view program,
                                                 const kernel::Rect& bed, const core::PostConfig& post,
                                                 const std::optional<MillLimits>& mill) {
  if (auto checked = safety_check_gcode(program, bed, post, mill); !checked) return checked;
  return write_gcode_file_atomic(target, program);
}

expected<fs::path, TableFolderError> send_gcode_to_table(const std::optional<fs::path>& folder,
                                                         std::string_view file_name, std::string_view program,
                                                         const kernel::Rect& bed, const core::PostConfig& post,
                                                         const std::optional<MillLimits>& mill) {
  if (!folder) return unexpected(TableFolderError{TableFolderError::NoFolder{}});
  // The check comes before the folder lookup, so a bad program is reported even when the share is
  // down.
  if (auto checked = safety_check_gcode(program, bed, post, mill); !checked) return unexpected(checked.error());
  if (!is_existing_folder(*folder)) return unexpected(folder_unreachable(*folder));
  fs::path target = *folder / fs::path(file_name);
  if (auto written = write_gcode_file_atomic(target, program); !written) return unexpected(written.error());
  return target;
}

expected<void, TableFolderError> test_table_folder(const fs::path& folder) {
  if (!is_existing_folder(folder)) return unexpected(folder_unreachable(folder));
  auto id = base::new_uuid_v4();
  if (!id) return unexpected(write_failed(folder, id.error().message));
  // The fresh UUID gives each test its own file name, so two computers testing one shared folder
  // don't meet in one file.
  const fs::path file = folder / fmt::format("torvane-test-{}.tmp", base::uuid_text(*id));
  if (auto w = base::write_file(file, folder_test_content); !w) {
    return unexpected(write_failed(folder, w.error().description));
  }
  // Deleting is part of the test: a folder that takes a file but won't let it go is reported as a
  // failure.
  if (auto r = base::remove_file(file); !r) return unexpected(write_failed(folder, r.error().description));
  return {};
}

}  // namespace torvane::post
