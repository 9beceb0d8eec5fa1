/*
 * Runs the start, the hand-over from a later start and the exit. The short setup_app names the
 * folders and passes them to the long one, where the lock needs the data folder and the log
 * messages need the log. Failures there go back to the caller as text. on_second_instance fills
 * the shared list of handed-over files before it tells the page, and run_event_handler ends the
 * log that the other steps write to.
 */
#include "app/services/startup.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "app/services/log.hpp"
#include "app/services/version.hpp"
#include "base/files.hpp"
#include "base/folder_lock.hpp"
#include "core/machine/machine_repair.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view target = "torvane_app";

}  // namespace

expected<void, base::Error> setup_app(AppContext& context, const AppFolders& folders,
                                      std::span<const std::string> argv) {
  // Kept until the log runs. It stays empty when there is no former folder; otherwise it holds an
  // error, or whether anything was copied.
  std::optional<expected<bool, base::FileError>> adoption;
  if (folders.former_dir) adoption = core::adopt_former_data_folder(*folders.former_dir, folders.data_dir);

  if (auto made = base::create_folders(folders.data_dir, 0700); !made)
    return unexpected(base::Error{fmt::format("Torvane couldn't create its data folder {}: {}.",
                                              folders.data_dir.string(), made.error().description)});

  // Two copies on one data folder would cut each other's saves: the second
  // stops here, before it writes anything (the log included).
  std::optional<std::string> lock_warning;
  // The folder must exist by now. Only a lock held by another process stops the start; any other
  // lock error becomes a warning, and the program goes on without the lock.
  if (auto lock = base::lock_folder(folders.data_dir, data_lock_file_name); lock) {
    context.data_lock.emplace(std::move(*lock));
  } else if (base::held_by_another_process(lock.error())) {
    return unexpected(
        base::Error{fmt::format("Torvane is already running with the data folder {}.", folders.data_dir.string())});
  } else {
    lock_warning = "Couldn't lock the data folder against a second copy: " + lock.error().message();
  }

  {
    auto handle = start_file_logging(folders.log_dir);
    std::lock_guard lock(context.log_slot.mutex);
    context.log_slot.handle = std::move(handle);
  }

  log_info(target, "Torvane started", {{"version", app_version()}, {"data", folders.data_dir}});
  if (lock_warning) log_warn(target, *lock_warning);
  if (adoption) {
    if (!*adoption)
      log_warn(target, "Couldn't copy the settings from Vesk's data folder: " + adoption->error().message());
    else if (**adoption)
      log_info(target, "Copied the settings from Vesk's data folder");
  }

  auto state = load_app_state(folders.data_dir, folders.log_dir);
  state->startup_files = split_startup_files(argv);
  // Stored last, so whoever loads the state finds the start-up files already in it.
  context.state.store(std::move(state));
  return {};
}

expected<void, base::Error> setup_app(AppContext& context, std::span<const std::string> argv,
                                      const EnvLookup& env) {
  auto folders = name_app_folders(env);
  if (!folders) return unexpected(folders.error());
  return setup_app(context, *folders, argv);
}

void on_second_instance(ShellPort& shell, HandedOver& handed, const shell::InstanceMessage& message) {
  std::vector<std::filesystem::path> kept;
  for (std::size_t i = 1; i < message.argv.size(); ++i) {
    std::filesystem::path path(message.argv[i]);
    // Relative to the later start's folder, not this process's: "a.x" sent from /work becomes
    // /work/a.x.
    if (path.is_relative()) path = std::filesystem::path(message.cwd) / path;
    if (is_openable_file(path)) kept.push_back(std::move(path));
  }
  const std::size_t count = kept.size();
  log_info(target, "Opened with Torvane while it runs", {{"files", count}});
  shell.focus_main_window();
  if (count == 0) return;
  // Filled before the event goes out, so a page that answers at once finds the paths. They stay
  // listed if the send fails.
  hand_over(handed, std::move(kept));
  if (auto sent = shell.emit("open-files", "null"); !sent)
    log_warn(target, "Couldn't tell the window about the files: " + sent.error().message);
}

void run_event_handler(AppContext& context) {
  // Must come before the handle is taken, or the line would miss the file.
  log_info(target, "Torvane closed");
  auto handle = take_log_handle(context.log_slot);
  handle.reset();
}

}  // namespace torvane::app
