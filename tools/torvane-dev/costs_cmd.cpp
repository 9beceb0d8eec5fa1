// torvane-dev costs FILE: loads FILE as costs.json and prints it back as the
// save writes it; a file that fails to load prints the load error on stderr
// and exits 1.
// torvane-dev costs-duplicates FILE: each line holds two material names
// separated by a tab; prints 1 when the cost-rates check calls the second a
// duplicate of the first, else 0.
#include <iostream>
#include <sstream>
#include <string>

#include "core/stock/costs.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int costs_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev costs FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  auto rates = core::load_cost_rates_text(text);
  if (!rates) {
    std::cerr << "costs.json " << core::fmt_settings_load_error(rates.error()) << "\n";
    return 1;
  }
  auto written = core::write_cost_rates_json(*rates);
  if (!written) {
    std::cerr << core::fmt_core_error(written.error()) << "\n";
    return 1;
  }
  std::cout << *written;
  return 0;
}

int costs_duplicates_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev costs-duplicates FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    core::CostRates rates = core::default_cost_rates();
    rates.materials = {{line.substr(0, tab), 1, 1}, {line.substr(tab + 1), 1, 1}};
    bool duplicate = false;
    for (const auto& p : core::validate_cost_rates(rates).problems)
      if (p.path == "materials[1].material") duplicate = true;
    std::cout << (duplicate ? "1" : "0") << "\n";
  }
  return 0;
}

TORVANE_DEV_COMMAND("costs", "costs FILE", costs_command);
TORVANE_DEV_COMMAND("costs-duplicates", "costs-duplicates FILE", costs_duplicates_command);

}  // namespace
}  // namespace torvane::dev
