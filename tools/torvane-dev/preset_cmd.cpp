// torvane-dev preset [--compact|--value] FILE: reads FILE as a process preset
// and prints it back as the preset store writes its file (the pretty text and
// one LF, the default), as the compact text (nothing after it) or as the
// parsed-value rendering in indented text (keys in byte order); a refused
// preset prints the reader's error on stderr and exits 1.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/json.hpp"
#include "core/preset/preset_json.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int preset_command(Args args) {
  std::string mode = args.size() == 2 ? args[0] : "";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && mode != "--compact" && mode != "--value")) {
    std::cerr << "usage: torvane-dev preset [--compact|--value] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args.back(), text)) return 2;
  auto preset = core::deserialize_process_preset_from_json_text(text);
  if (!preset) {
    std::cerr << preset.error().message << "\n";
    return 1;
  }
  if (mode == "--compact")
    std::cout << core::preset_compact_text(*preset);
  else if (mode == "--value")
    std::cout << json::value_text(core::serialize_preset_to_value(*preset), json::Style::indented);
  else
    std::cout << core::preset_pretty_text(*preset) << '\n';
  return 0;
}

TORVANE_DEV_COMMAND("preset", "preset [--compact|--value] FILE", preset_command);

}  // namespace
}  // namespace torvane::dev
