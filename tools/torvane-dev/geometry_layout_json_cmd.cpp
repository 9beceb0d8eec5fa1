// torvane-dev geometry-layout-json FILE: reads FILE (or "-") as a document of
// stored parts, copies and a sheet ({"parts", "instances", "sheet"}, any key
// order, UUID form or positional form) and prints it with the indented
// writer; a refused document prints the reader's error on stderr and exits 1.
#include <iostream>
#include <string>

#include "base/json/json.hpp"
#include "geometry/tests/json_layout_fixture.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int geometry_layout_json_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev geometry-layout-json FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  auto doc = json::read_text<geometry::testing::LayoutFixture>(text);
  if (!doc) {
    std::cerr << doc.error().message << "\n";
    return 1;
  }
  std::cout << *json::write_text(*doc, json::Style::indented);
  return 0;
}

TORVANE_DEV_COMMAND("geometry-layout-json", "geometry-layout-json FILE", geometry_layout_json_command);

}  // namespace
}  // namespace torvane::dev
