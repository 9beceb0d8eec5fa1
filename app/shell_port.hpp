// The two things the start-up and the hand-over ask of the desktop shell:
// raising the main window and sending an event to the page. The program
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
};

}  // namespace torvane::app
