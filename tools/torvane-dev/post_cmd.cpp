// torvane-dev post [--compact|--value] FILE: reads FILE as post settings and
// prints them back with the indented writer (default), the compact writer
// (no final LF) or as the parsed-value rendering in indented text (keys in
// byte order); a refused post prints the reader's error on stderr and exits 1.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/json.hpp"
#include "core/post/post_config_json.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int post_command(Args args) {
  std::string mode = args.size() == 2 ? args[0] : "";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && mode != "--compact" && mode != "--value")) {
    std::cerr << "usage: torvane-dev post [--compact|--value] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args.back(), text)) return 2;
  auto post = core::deserialize_post_config_from_json_text(text);
  if (!post) {
    std::cerr << post.error().message << "\n";
    return 1;
  }
  expected<std::string, base::Error> out = [&]() -> expected<std::string, base::Error> {
    if (mode == "--compact") return core::serialize_post_config_compact(*post);
    if (mode != "--value") return core::serialize_post_config_pretty(*post);
    auto value = core::serialize_post_config_value(*post);
    if (!value) return unexpected(std::move(value.error()));
    return json::value_text(*value, json::Style::indented);
  }();
  if (!out) {
    std::cerr << out.error().message << "\n";
    return 1;
  }
  std::cout << *out;
  return 0;
}

TORVANE_DEV_COMMAND("post", "post [--compact|--value] FILE", post_command);

}  // namespace
}  // namespace torvane::dev
