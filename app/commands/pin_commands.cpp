/*
 * Opens admin mode and keeps the state's PIN flags in step with the stored PIN. Each PIN command
 * does its file work under the state's lock; setting, changing and removing first pass the admin
 * lock check, while unlock skips it because it is the way in. The flags change after the file call
 * has succeeded, so a failed call leaves them as they were. Error reports from the page go to the
 * log cut to a fixed length, without touching the state.
 */
#include "app/commands/pin_commands.hpp"

#include <array>
#include <utility>

#include "app/services/bootstrap.hpp"
#include "app/services/log.hpp"
#include "core/sync/admin_pin.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view pin_target = "torvane_app::api";
constexpr std::size_t ui_error_code_points = 2000;

// The text up to its n-th code point; the arguments are valid UTF-8, so a
// code point starts at every byte that is no continuation byte.
std::string_view first_code_points(std::string_view text, std::size_t n) {
  // Counts the bytes that start a code point and cuts in front of the one after the n-th, so no
  // character is split. With n = 1 and the bytes C3 A9 61, C3 counts as one, A9 is passed over,
  // and at 61 the count is already 1, so the first two bytes are returned.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  // Reached when the text has n code points or fewer. Either way the result is a view into the
  // caller's text and must not outlive it.
  return text;
}

}  // namespace

expected<bool, AppError> unlock(AppState& state, forms::SecretText pin) {
  auto inner = lock_inner(state);
  if (!inner->has_pin) return true;
  auto match = core::verify_admin_pin(state.data_dir, pin.text, inner->clock);
  if (!match) return unexpected(app_error_from_pin_error(std::move(match.error())));
  // A wrong PIN answers false but does not close an admin mode that is already open.
  if (*match) inner->admin_unlocked = true;
  return *match;
}

expected<void, AppError> set_pin(AppState& state, forms::SecretText pin) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (auto set = core::set_admin_pin(state.data_dir, pin.text); !set)
    return unexpected(app_error_from_pin_error(std::move(set.error())));
  inner->admin_unlocked = true;
  inner->has_pin = true;
  log_info(pin_target, "admin PIN turned on");
  return {};
}

// The lock stays held through the file work: released in between, a
// remove_pin could leave has_pin false while admin.json holds the new PIN.
expected<void, AppError> change_pin(AppState& state, forms::SecretText current, forms::SecretText new_pin) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (auto changed = core::change_admin_pin(state.data_dir, current.text, new_pin.text,
                                                      core::system_random_source(), inner->clock); !changed)
    return unexpected(app_error_from_pin_error(std::move(changed.error())));
  return {};
}

expected<void, AppError> remove_pin(AppState& state, forms::SecretText current) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (auto removed = core::remove_admin_pin(state.data_dir, current.text, inner->clock); !removed)
    return unexpected(app_error_from_pin_error(std::move(removed.error())));
  // A failed removal has returned above, so has_pin stays true for a PIN that is still stored.
  inner->has_pin = false;
  log_info(pin_target, "admin PIN turned off");
  return {};
}

void report_ui_error(std::string message) { log_warn("ui", first_code_points(message, ui_error_code_points)); }

namespace {

constexpr std::array<CommandRow, 6> pin_rows = {
    command_row<&bootstrap, GivenState>("bootstrap", Runs::task),
    command_row<&unlock, GivenState, Arg<"pin", forms::SecretText>>("unlock", Runs::task),
    command_row<&set_pin, GivenState, Arg<"pin", forms::SecretText>>("set_pin", Runs::task),
    command_row<&change_pin, GivenState, Arg<"current", forms::SecretText>, Arg<"new", forms::SecretText>>(
        "change_pin", Runs::task),
    command_row<&remove_pin, GivenState, Arg<"current", forms::SecretText>>("remove_pin", Runs::task),
    command_row<&report_ui_error, Arg<"message", std::string>>("report_ui_error", Runs::handler),
};

}  // namespace

std::span<const CommandRow> pin_commands() { return pin_rows; }

}  // namespace torvane::app
