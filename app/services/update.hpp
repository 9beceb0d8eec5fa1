// Self-update: asks the release manifest for a newer version, downloads the
// package with progress, checks its minisign signature and the version it
// was signed for, and puts the new program file in place of the running
// one. Nothing is written beside the program, and nothing replaces it,
// before the signature and version checks have passed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "app/services/https_client.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/call.hpp"

namespace torvane::app {

inline constexpr std::string_view no_update_text = "This computer already has the latest Torvane.";

struct UpdateSettings {
  std::string running_version;  // the program's version text
  // The maker's minisign public key, the .pub file Base64-encoded (152
  // characters); empty: this build takes no package.
  std::string public_key;
  std::filesystem::path executable;  // the program file the package replaces
  HttpsOptions manifest{std::nullopt, std::chrono::seconds(8), https_default_body_limit};
  HttpsOptions package{std::nullopt, std::chrono::seconds(180), std::size_t{512} << 20};
  // Called once the new program file is in place: the program closes and
  // starts again as it.
  std::function<void()> start_again;
};

// The build's version and key (TORVANE_UPDATE_PUBKEY), and /proc/self/exe.
UpdateSettings configured_update_settings();

// -1, 0 or 1 for two semantic versions ("1.0.22", "1.1.0-rc.1"; a
// pre-release is lower than its release, build metadata does not count);
// none when either is no version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Invalid for a `url` that is no absolute URL; NotFound when no newer
// version is published; every other failure the update-failure message.
// Sends the fraction downloaded on `on_progress` for every received piece
// when the download announced its length. Answers once the program file is
// replaced: the program runs on with its old code until it is opened again.
expected<void, AppError> install_update_with(const UpdateSettings& settings, std::string_view url,
                                             const shell::Channel& on_progress);

// The command body: install_update_with with the build's settings; the
// program then closes and starts again (ShellPort::close_to_start_again).
expected<void, AppError> install_update(AppContext& app, std::string url, shell::Channel on_progress);

// Puts the program file in place of this process with the same command line
// and environment (and so the same data folder), every inherited file closed;
// answers only when it cannot.
base::Error start_again_as(const std::filesystem::path& program, std::span<const std::string> argv);

// The row of install_update.
std::span<const CommandRow> update_commands();

}  // namespace torvane::app
