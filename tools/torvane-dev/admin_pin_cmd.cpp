// torvane-dev admin-pin set|verify|remove|unlock FOLDER PIN: runs one admin
// PIN operation on FOLDER/admin.json and prints "true" or "false" for verify
// and unlock; a failure prints the user's text on stderr (for unlock, the
// program's error answer) and exits 1. `unlock` is the program's own command
// on a state loaded from FOLDER as its data folder. The external check judges
// the stored hashes with another Argon2 implementation.
#include <iostream>
#include <string>

#include "app/app_error.hpp"
#include "app/commands/pin_commands.hpp"
#include "app/services/state.hpp"
#include "core/sync/admin_pin.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int admin_pin_command(Args args) {
  if (args.size() != 3) {
    std::cerr << "usage: torvane-dev admin-pin set|verify|remove|unlock FOLDER PIN\n";
    return 2;
  }
  const std::string& op = args[0];
  const std::string& folder = args[1];
  const std::string& pin = args[2];
  auto fail = [](const core::AdminPinError& e) {
    std::cerr << core::fmt_admin_pin_error(e) << "\n";
    return 1;
  };
  if (op == "set") {
    auto r = core::set_admin_pin(folder, pin);
    return r ? 0 : fail(r.error());
  }
  if (op == "remove") {
    auto r = core::remove_admin_pin(folder, pin);
    return r ? 0 : fail(r.error());
  }
  if (op == "unlock") {
    auto state = app::load_app_state(folder, std::filesystem::path(folder) / "logs");
    auto r = app::unlock(*state, app::forms::SecretText{pin});
    if (!r) {
      std::cerr << app::app_error_json(r.error()) << "\n";
      return 1;
    }
    std::cout << (*r ? "true" : "false") << "\n";
    return 0;
  }
  if (op == "verify") {
    auto r = core::verify_admin_pin(folder, pin);
    if (!r) return fail(r.error());
    std::cout << (*r ? "true" : "false") << "\n";
    return 0;
  }
  std::cerr << "unknown admin-pin operation: " << op << "\n";
  return 2;
}

TORVANE_DEV_COMMAND("admin-pin", "admin-pin set|verify|remove|unlock FOLDER PIN", admin_pin_command);

}  // namespace
}  // namespace torvane::dev
