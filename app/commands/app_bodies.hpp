// The small command bodies beside the state: locking admin mode again,
// forgetting a recent job under the state's lock, the diagnostics text, and
// the arrange cancel request.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/services/state.hpp"
#include "base/expected.hpp"
#include "core/files/recent_jobs.hpp"

namespace torvane::app {

// Clears admin_unlocked under the state's lock; never fails.
void lock(AppState& state);

// Sets the cancel flag for the running arrange or stock search; takes no lock.
void cancel_arrange(AppState& state);

// Removes the path from recent.json and gives the list read afresh. Holds the
// state's lock for the read and the write, as every writer of recent.json
// does, so that no change of another command is lost.
expected<std::vector<core::RecentJob>, AppError> forget_recent(AppState& state, const std::filesystem::path& path);

// The version, the system, the machine in use, the folders and the last 200
// log lines.
std::string diagnostics(AppState& state);

}  // namespace torvane::app
