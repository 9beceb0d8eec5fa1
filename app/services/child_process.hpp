// Starting a helper program (the browser launcher, the drive ejector) with an
// argument vector and no shell, and waiting for its end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::app {

struct ChildEnd {
  bool signalled = false;  // ended by a signal rather than by exiting
  int code = 0;            // the exit code, or the signal's number
  friend bool operator==(const ChildEnd&, const ChildEnd&) = default;
};

// "exit code: 1" or "signal: 9".
std::string child_end_text(const ChildEnd& end);

// Runs `program` (looked up on PATH) with the arguments, stdin from
// /dev/null, and waits for it. Fails with the system's error text when it
// cannot be started.
expected<ChildEnd, base::Error> run_child(std::string_view program, std::span<const std::string> args);

struct ChildRun {
  ChildEnd end;
  std::string error_output;  // what it wrote to stderr, as bytes
};

// As run_child, with stdout to /dev/null and stderr collected.
expected<ChildRun, base::Error> run_child_collecting_errors(std::string_view program,
                                                            std::span<const std::string> args);

}  // namespace torvane::app
