// Where the program keeps its files: the data folder ($TORVANE_DATA_DIR as
// given, else the XDG data folder), the former product's data folder beside
// it, and the log folder under the XDG state folder, never inside the data
// folder. Named once at start, for the shell and the start-up alike.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::app {

inline constexpr std::string_view application_id = "com.marrowfield.torvane";
inline constexpr std::string_view former_application_id = "com.marrowfield.vesk";

struct AppFolders {
  std::filesystem::path data_dir;
  // The former product's data folder, to adopt; none when the data folder
  // was given through TORVANE_DATA_DIR.
  std::optional<std::filesystem::path> former_dir;
  std::filesystem::path log_dir;
};

// The value of an environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_env(std::string_view name);

// TORVANE_DATA_DIR when it is set and not empty.
std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env = process_env);

// The folders of this run. An XDG variable counts only when it holds an
// absolute path; without it and without HOME the folder cannot be named and
// the error says which variable to set.
expected<AppFolders, base::Error> name_app_folders(const EnvLookup& env = process_env);

}  // namespace torvane::app
