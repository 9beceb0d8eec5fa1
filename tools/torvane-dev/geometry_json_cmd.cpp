// torvane-dev geometry-json FILE: reads FILE (or "-") as the geometry JSON
// fixture document (every part member, point, box and polyline, in any key
// order or positional form) and prints it with the indented writer; a refused
// document prints the reader's error on stderr and exits 1.
#include <iostream>
#include <string>

#include "base/json/json.hpp"
#include "geometry/tests/json_fixture.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int geometry_json_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev geometry-json FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  auto doc = json::read_text<geometry::testing::MembersFixture>(text);
  auto out = doc ? json::write_text(*doc, json::Style::indented)
                 : torvane::expected<std::string, base::Error>(torvane::unexpected(doc.error()));
  if (!out) {
    std::cerr << out.error().message << "\n";
    return 1;
  }
  std::cout << *out;
  return 0;
}

TORVANE_DEV_COMMAND("geometry-json", "geometry-json FILE", geometry_json_command);

}  // namespace
}  // namespace torvane::dev
