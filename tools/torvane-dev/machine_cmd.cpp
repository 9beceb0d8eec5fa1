// torvane-dev machine [--compact|--value] FILE: reads FILE as a machine
// profile and prints it back with the indented writer (default), the compact
// writer (no final LF) or as the parsed-value rendering in indented text
// (keys in byte order); a refused profile prints the error on stderr, exit 1.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/json.hpp"
#include "core/machine/machine_json.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int machine_command(Args args) {
  std::string mode = args.size() == 2 ? args[0] : "";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && mode != "--compact" && mode != "--value")) {
    std::cerr << "usage: torvane-dev machine [--compact|--value] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args.back(), text)) return 2;
  auto machine = core::deserialize_machine_profile_from_json_text(text);
  if (!machine) {
    std::cerr << machine.error().message << "\n";
    return 1;
  }
  if (mode == "--value") {
    auto value = core::serialize_machine_profile_to_value(*machine);
    if (!value) {
      std::cerr << value.error().message << "\n";
      return 1;
    }
    std::cout << json::value_text(*value, json::Style::indented);
    return 0;
  }
  auto out = mode == "--compact" ? core::serialize_machine_profile_compact(*machine)
                                 : core::serialize_machine_profile_pretty(*machine);
  if (!out) {
    std::cerr << out.error().message << "\n";
    return 1;
  }
  std::cout << *out;
  return 0;
}

TORVANE_DEV_COMMAND("machine", "machine [--compact|--value] FILE", machine_command);

}  // namespace
}  // namespace torvane::dev
