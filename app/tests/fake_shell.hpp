// Fakes of the desktop shell for the app's tests: a shell port that records
// what the start-up asks of the window and the page.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_port.hpp"

namespace torvane::app::testing {

class FakeShellPort final : public ShellPort {
 public:
  void focus_main_window() override {
    std::lock_guard lock(mutex_);
    ++focus_calls_;
  }
  expected<void, base::Error> emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return unexpected(base::Error{*emit_failure_});
    events_.emplace_back(event, payload_json);
    return {};
  }

  // Later emits fail with this text.
  void fail_emits(std::string text) {
    std::lock_guard lock(mutex_);
    emit_failure_ = std::move(text);
  }
  int focus_calls() const {
    std::lock_guard lock(mutex_);
    return focus_calls_;
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  int focus_calls_ = 0;
  std::vector<std::pair<std::string, std::string>> events_;
  std::optional<std::string> emit_failure_;
};

}  // namespace torvane::app::testing
