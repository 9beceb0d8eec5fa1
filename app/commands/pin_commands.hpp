// The admin PIN commands (unlock, set, change, remove), the page's error
// reports into the log, and the command rows of these and of bootstrap. The
// PIN bodies hold the state's lock for their whole run, file work included,
// so `has_pin` always says whether admin.json holds a PIN. No PIN text is
// ever logged.
#pragma once

#include <span>
#include <string>

#include "app/app_error.hpp"
#include "app/forms/kinds.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// True with no PIN set (nothing changes) or on a match (admin mode opens);
// false for a wrong PIN, of any form.
expected<bool, AppError> unlock(AppState& state, forms::SecretText pin);

// The first PIN; admin mode stays open for whoever set it.
expected<void, AppError> set_pin(AppState& state, forms::SecretText pin);

expected<void, AppError> change_pin(AppState& state, forms::SecretText current, forms::SecretText new_pin);

// Admin mode is open afterwards, as no PIN is set.
expected<void, AppError> remove_pin(AppState& state, forms::SecretText current);

// Logs the first 2,000 code points at WARN, target "ui"; takes no lock.
void report_ui_error(std::string message);

// The rows of bootstrap, the PIN commands and report_ui_error.
std::span<const CommandRow> pin_commands();

}  // namespace torvane::app
