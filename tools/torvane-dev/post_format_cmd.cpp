// torvane-dev post-format FILE: reads lines "VALUE DECIMALS" (VALUE in any
// text from_chars reads back exactly, such as Python's repr) and prints
// format_trimmed of each, one per line; a line it can't read exits 1.
#include <charconv>
#include <iostream>
#include <sstream>
#include <string>

#include "core/post/post_format.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int post_format_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev post-format FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    double value = 0.0;
    int decimals = 0;
    const auto v = std::from_chars(line.data(), line.data() + (blank == std::string::npos ? line.size() : blank), value);
    const auto d = blank == std::string::npos
                       ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                       : std::from_chars(line.data() + blank + 1, line.data() + line.size(), decimals);
    if (v.ec != std::errc() || d.ec != std::errc()) {
      std::cerr << "can't read the line: " << line << "\n";
      return 1;
    }
    out += core::format_trimmed(value, decimals);
    out += '\n';
  }
  std::cout << out;
  return 0;
}

TORVANE_DEV_COMMAND("post-format", "post-format FILE", post_format_command);

}  // namespace
}  // namespace torvane::dev
