// torvane-dev: a test harness, not a feature. Each subcommand is a thin call of
// a library that reads files and prints JSON.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {
std::map<std::string, Command>& registry() {
  static std::map<std::string, Command> r;
  return r;
}

int version(Args) {
  std::cout << "torvane-dev " << TORVANE_VERSION << "\n";
  return 0;
}
TORVANE_DEV_COMMAND("version", "version", version);

void usage() {
  std::cerr << "usage: torvane-dev COMMAND [ARGS...]\n";
  // Every line starts with its command, also where a usage text forgot it.
  for (const auto& [name, c] : registry()) {
    std::string_view text = c.usage;
    bool named = text.starts_with(name) && (text.size() == name.size() || text[name.size()] == ' ');
    std::cerr << "  " << (named ? "" : name + " ") << text << "\n";
  }
}
}  // namespace

Register::Register(Command c) { registry().emplace(c.name, c); }

const Command* find_command(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : &it->second;
}

bool read_input(const std::string& path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::cerr << "torvane-dev: cannot open " << path << "\n";
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  out = std::move(s).str();
  return true;
}
}  // namespace torvane::dev

int main(int argc, char** argv) {
  using namespace torvane::dev;
  if (argc < 2) {
    usage();
    return 2;
  }
  const Command* command = find_command(argv[1]);
  if (command == nullptr) {
    std::cerr << "torvane-dev: unknown command " << argv[1] << "\n";
    usage();
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return command->run(args);
}
