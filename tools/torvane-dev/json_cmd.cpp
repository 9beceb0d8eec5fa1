// torvane-dev json [--sample] FILE: reads FILE strictly as one plain JSON value
// (or, with --sample, as the JSON tests' sample record) and prints it back
// with the indented writer; a refused document prints the reader's error with
// its line and column on stderr and exits 1.
#include <iostream>
#include <string>

#include "base/json/json.hpp"
#include "base/tests/json_test_record.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int json_command(Args args) {
  bool sample = !args.empty() && args[0] == "--sample";
  if (args.size() != (sample ? 2u : 1u)) {
    std::cerr << "usage: torvane-dev json [--sample] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args.back(), text)) return 2;
  torvane::expected<std::string, torvane::base::Error> out =
      sample ? json::read_text<base::json_sample::Sample>(text).and_then(
                   [](const base::json_sample::Sample& s) { return json::write_text(s, json::Style::indented); })
             : json::rewrite_text(text, json::Style::indented);
  if (!out) {
    std::cerr << out.error().message << "\n";
    return 1;
  }
  std::cout << *out;
  return 0;
}

TORVANE_DEV_COMMAND("json", "json [--sample] FILE", json_command);

}  // namespace
}  // namespace torvane::dev
