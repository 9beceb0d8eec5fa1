// Fakes of the desktop shell for the app's tests: a shell port that records
// what the start-up asks of the window and the page, and real shell calls
// handed to a command handler as the page server's route hands them (no
// server, no window).
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_port.hpp"
#include "shell/call.hpp"
#include "shell/events.hpp"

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

// One page's calls: every call shares the one event log, as the page's do.
class FakeCalls {
 public:
  std::shared_ptr<shell::EventLog> events = std::make_shared<shell::EventLog>();

  // A call with its own answer state, for handing straight to a handler.
  std::pair<shell::Call, std::shared_ptr<shell::CallState>> make_call(std::string name, std::string args_text) {
    auto state = std::make_shared<shell::CallState>(events);
    shell::Call call{name, std::move(args_text), shell::Responder(state, name), state};
    return {std::move(call), state};
  }

  // As the route: a body that is not a JSON object is refused before the
  // handler; a call the handler declines is answered "not found".
  std::shared_ptr<shell::CallState> send(const shell::CommandHandler& handler, std::string name,
                                         std::string args_text) {
    auto state = std::make_shared<shell::CallState>(events);
    auto parsed = nlohmann::json::parse(args_text, nullptr, false);
    if (!parsed.is_object()) {
      state->finish(400, nlohmann::json("The call's arguments must be a JSON object.").dump());
      return state;
    }
    shell::Responder responder(state, name);
    bool taken = false;
    try {
      taken = handler(shell::Call{name, std::move(args_text), responder, state});
    } catch (...) {
      state->finish(500, fmt::format("Command {} failed", name));
    }
    if (!taken) state->finish(500, fmt::format("Command {} not found", name));
    return state;
  }
};

// The messages sent so far on every channel of the page, as compact JSON.
inline std::vector<std::string> channel_messages(shell::EventLog& log) {
  std::vector<std::string> out;
  for (const shell::Event& e : log.wait_after(0, std::chrono::steady_clock::now()))
    if (e.name == "channel") out.push_back(nlohmann::json::parse(e.data)["message"].dump());
  return out;
}

// The answer of a call, waiting for it at most `limit`.
inline std::optional<shell::CallAnswer> answer_of(const std::shared_ptr<shell::CallState>& call,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return call->wait(std::chrono::steady_clock::now() + limit);
}

}  // namespace torvane::app::testing
