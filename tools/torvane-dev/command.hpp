// Subcommands of torvane-dev, the developer's command line that the external
// checks use to get data in and out of the libraries. Each subcommand lives in
// its own file and registers itself with a static TORVANE_DEV_COMMAND.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace torvane::dev {

using Args = std::span<const std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(Args args);  // the arguments after the subcommand's name
};

struct Register {
  explicit Register(Command c);
};

// Reads a whole file or standard input ("-"); false with a message on stderr.
bool read_input(const std::string& path, std::string& out);

// The registered subcommand of that name, or nullptr.
const Command* find_command(const std::string& name);

// Runs body(i) for every i in [0, n) side by side on the machine's threads,
// for subcommands whose cases are independent. When bodies throw, the
// exception of the lowest such index comes back as a std::runtime_error with
// its message, as a loop in order would have stopped there.
void for_each_case(std::size_t n, const std::function<void(std::size_t)>& body);

}  // namespace torvane::dev

#define TORVANE_DEV_CAT2(a, b) a##b
#define TORVANE_DEV_CAT(a, b) TORVANE_DEV_CAT2(a, b)
#define TORVANE_DEV_COMMAND(name, usage, fn) \
  static ::torvane::dev::Register TORVANE_DEV_CAT(torvane_dev_cmd_, __LINE__){{name, usage, fn}}
