/*
 * Writes the post settings of a machine to a file the user chose and reads such a file back as an
 * answer for the page. Both commands hold the state's lock throughout and pass the admin lock
 * check before touching the file. Reading leaves the state as it is: the settings reach the
 * machine only if they are saved by another command.
 */
#include "app/commands/post_files.hpp"

#include <array>
#include <optional>
#include <utility>

#include "app/commands/cost_completion.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/services/log.hpp"
#include "setup/scpost_import.hpp"

namespace torvane::app {

// This specialization has to stand ahead of the row table below, since C++ demands that it be
// declared before a first use would instantiate the general template.
template <>
struct FormName<core::PostConfig> {
  static std::string name() { return "PostConfig"; }
};

namespace {

constexpr std::string_view post_files_target = "torvane_app::api";

}  // namespace

expected<void, AppError> export_post(AppState& state, std::filesystem::path path, core::PostConfig post) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (auto written = post::export_post_file(path, post); !written)
    return unexpected(app_error_from_post_file_error(std::move(written.error())));
  log_info(post_files_target, "exported post", {{"path", path}});
  return {};
}

expected<post::PostFile, AppError> read_post_file(AppState& state, std::filesystem::path path) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  std::optional<core::PostConfig> base;
  // The reader gets a clone, so nothing it does can alter the machine in use; without a machine,
  // base stays empty.
  if (inner->machine) base = clone_post_config(inner->machine->post);
  // setup/ sits above post/: the reader gets the SheetCAM conversion from here.
  auto read = post::read_post_file(path, base, &setup::import_scpost);
  if (!read) return unexpected(app_error_from_post_file_error(std::move(read.error())));
  return std::move(*read);
}

namespace {

constexpr std::array<CommandRow, 2> post_file_rows = {
    command_row<&read_post_file, GivenState, Arg<"path", std::filesystem::path>>("read_post_file", Runs::task),
    command_row<&export_post, GivenState, Arg<"path", std::filesystem::path>, Arg<"post", core::PostConfig>>(
        "export_post", Runs::task),
};

}  // namespace

std::span<const CommandRow> post_file_commands() { return post_file_rows; }

}  // namespace torvane::app
