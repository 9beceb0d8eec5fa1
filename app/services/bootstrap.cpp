/*
 * Gathers what the page needs to draw itself into one BootstrapInfo. The log line and the computer
 * name come first, outside the lock; everything taken from the state follows under a single hold,
 * so those fields agree with each other.
 */
#include "app/services/bootstrap.hpp"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "app/job/job_commands.hpp"
#include "app/services/log.hpp"
#include "app/commands/machine_commands.hpp"
#include "app/commands/settings_commands.hpp"
#include "app/services/version.hpp"
#include "base/utf8.hpp"
#include "core/files/autosave.hpp"
#include "core/machine/machine_library.hpp"

namespace torvane::app {

std::string computer_name() {
  // Zero-filled, and gethostname is given one byte less than the size, so the text is terminated
  // even if the name was cut short.
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) == 0) {
    const std::string_view host(buffer.data());
    if (!host.empty() && base::is_valid_utf8(host)) return std::string(host);
  }
  if (const char* env = std::getenv("HOSTNAME"); env && base::is_valid_utf8(env)) return env;
  return {};
}

forms::BootstrapInfo bootstrap(AppState& state) {
  log_info("torvane_app::api", "UI connected");
  forms::BootstrapInfo info;
  info.app_version = std::string(app_version());
  info.computer_name = computer_name();

  auto inner = lock_inner(state);
  info.data_dir = state.data_dir;
  info.has_pin = inner->has_pin;
  info.admin = admin_mode_open(*inner);
  info.machine = inner->machine;
  info.machine_problem = inner->machine_problem;
  info.machines = machine_list_for_ui(*inner);
  // The order of this list is the order in which the templates reach the page.
  for (core::Process process : {core::Process::Plasma, core::Process::Laser, core::Process::Mill,
                                core::Process::Waterjet})
    for (auto& profile : core::builtin_profiles_for_process(process)) info.templates.push_back(std::move(profile));
  info.presets = preset_list_answer(*inner);
  info.recent = recent_jobs(state);
  info.recovery = core::list_autosaves(state.data_dir);
  // Copied rather than moved out, so a later call finds the same files.
  info.open_path = state.startup_files.open_path;
  info.import_paths = state.startup_files.import_paths;
  return info;
}

}  // namespace torvane::app
