// What the start-up, the hand-over and the self-update ask of the desktop
// shell: raising the main window, sending an event to the page, and closing
// so that the program starts again. The program
// implements it over shell::Shell; tests use a fake.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::app {

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Unminimizes the main window, then gives it the focus; failures are
  // ignored. Nothing happens without a window.
  virtual void focus_main_window() = 0;
  // Sends the event with a JSON payload; fails while no page server runs.
  virtual expected<void, base::Error> emit(std::string_view event, std::string_view payload_json) = 0;
  // Closes the program as the window's close does, after which it starts
  // again with the same command line (an installed update); nothing by default.
  virtual void close_to_start_again() {}
};

}  // namespace torvane::app
