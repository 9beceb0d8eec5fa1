/*
 * Works out the data and log folders from environment variables alone, creating and checking
 * nothing on disk. The lookup is passed in, so the same rules run on the real environment or on
 * given values. Each folder falls back on its own, and the first that cannot be named ends the
 * call with an error.
 */
#include "app/services/folders.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace torvane::app {

namespace {

// $<xdg_name> when it is an absolute path, else $HOME/<fallback>.
expected<std::filesystem::path, base::Error> xdg_folder(const EnvLookup& env, std::string_view xdg_name,
                                                        std::string_view fallback, std::string_view what) {
  // A relative or empty value is passed over without an error, and HOME decides.
  if (auto xdg = env(xdg_name); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg);
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / fallback;
  return unexpected(base::Error{fmt::format(
      "Torvane can't find its {} folder because HOME is not set. Set HOME or {} and start Torvane again.", what,
      xdg_name)});
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env) {
  auto dir = env("TORVANE_DATA_DIR");
  if (!dir || dir->empty()) return std::nullopt;
  return std::filesystem::path(*dir);
}

expected<AppFolders, base::Error> name_app_folders(const EnvLookup& env) {
  AppFolders folders;
  if (auto given = data_dir_override(env)) {
    folders.data_dir = *given;
  } else {
    auto data_home = xdg_folder(env, "XDG_DATA_HOME", ".local/share", "data");
    if (!data_home) return unexpected(data_home.error());
    folders.data_dir = *data_home / application_id;
    folders.former_dir = *data_home / former_application_id;
  }
  // Reached with TORVANE_DATA_DIR set too, so that variable alone is not enough: the log folder
  // still needs XDG_STATE_HOME or HOME. With HOME=/home/u it becomes
  // /home/u/.local/state/com.marrowfield.torvane/logs.
  auto state_home = xdg_folder(env, "XDG_STATE_HOME", ".local/state", "log");
  if (!state_home) return unexpected(state_home.error());
  folders.log_dir = *state_home / application_id / "logs";
  return folders;
}

}  // namespace torvane::app
