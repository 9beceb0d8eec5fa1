// torvane-dev stock [--value] FILE: loads FILE as stock.json and prints it
// back as the store writes it (default) or as the parsed-value rendering in
// indented text (keys in byte order); a file that fails to load prints the
// load error on stderr and exits 1.
// torvane-dev stock-uuid FILE: reads one UUID text per line and prints the
// 128-bit value of each as 32 lower-case hex digits, or "error: <message>".
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/json/json.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock_file.hpp"
#include "core/stock/stock_json.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

namespace json = torvane::base::json;

int stock_command(Args args) {
  const bool value = args.size() == 2 && args[0] == "--value";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !value)) {
    std::cerr << "usage: torvane-dev stock [--value] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args.back(), text)) return 2;
  auto inv = core::load_inventory_text(text);
  if (!inv) {
    std::cerr << "stock.json " << core::fmt_settings_load_error(inv.error()) << "\n";
    return 1;
  }
  if (value) {
    auto v = core::write_stock_json_value(*inv);
    if (!v) {
      std::cerr << v.error().message << "\n";
      return 1;
    }
    std::cout << json::value_text(*v, json::Style::indented);
    return 0;
  }
  auto written = core::write_inventory_json(*inv);
  if (!written) {
    std::cerr << core::fmt_core_error(written.error()) << "\n";
    return 1;
  }
  std::cout << *written;
  return 0;
}

int stock_uuid_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev stock-uuid FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto id = base::read_uuid(line);
    if (!id) {
      std::cout << "error: " << id.error().message << "\n";
      continue;
    }
    std::string hex = base::uuid_text(*id);
    std::erase(hex, '-');
    std::cout << hex << "\n";
  }
  return 0;
}

TORVANE_DEV_COMMAND("stock", "stock [--value] FILE", stock_command);
TORVANE_DEV_COMMAND("stock-uuid", "stock-uuid FILE", stock_uuid_command);

}  // namespace
}  // namespace torvane::dev
