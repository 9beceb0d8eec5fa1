/*
 * Reads or changes the shared AppState for four small commands. Three work under the lock from
 * lock_inner; the cancel request uses only an atomic flag, so it gets through while another
 * command holds that lock.
 */
#include "app/commands/app_bodies.hpp"

#include "app/services/diagnostics.hpp"
#include "app/services/version.hpp"

namespace torvane::app {

namespace {

constexpr std::size_t diagnostics_log_lines = 200;

}  // namespace

void lock(AppState& state) { lock_inner(state)->admin_unlocked = false; }

void cancel_arrange(AppState& state) { state.arrange_cancel->exchange(true, std::memory_order_seq_cst); }

expected<std::vector<core::RecentJob>, AppError> forget_recent(AppState& state, const std::filesystem::path& path) {
  auto inner = lock_inner(state);
  if (auto forgot = core::forget_recent_job(state.data_dir, path); !forgot)
    return unexpected(app_error_from_settings_write_error(std::move(forgot.error())));
  return core::read_recent_jobs(state.data_dir);
}

std::string diagnostics(AppState& state) {
  std::string machine;
  {
    // The lock covers only the making of the machine text, which is kept in a string of its own;
    // the log file is read after the release.
    auto inner = lock_inner(state);
    machine = diagnostics_machine_text(inner->machine ? &*inner->machine : nullptr);
  }
  const std::string lines = read_recent_log_lines(state.log_dir, diagnostics_log_lines);
  return diagnostics_text(app_version(), machine, state.data_dir, state.log_dir, lines);
}

}  // namespace torvane::app
