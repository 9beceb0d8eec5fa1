// One call of the page to the native side as the command handler receives it:
// the command name, its JSON arguments, a responder that answers it once, and
// the progress channels the page made for it. The page server waits for the
// answer on its own worker; the handler may answer from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/events.hpp"

namespace torvane::shell {

// The answer of a call as the page receives it.
struct CallAnswer {
  int status = 0;            // 200 resolved, 400 rejected, 500 shell's own failure
  std::string body;          // JSON text (200, 400) or plain text (500)
  std::uint64_t last_event = 0;  // the id of the last event its channels sent
};

// What a call and its responders share with the server that waits for it.
class CallState {
 public:
  explicit CallState(std::shared_ptr<EventLog> events) : events_(std::move(events)) {}

  // The first answer wins; later ones are ignored. Answers whether this one won.
  bool finish(int status, std::string body);
  // The answer, once there, waiting for it at most until the deadline.
  std::optional<CallAnswer> wait(std::chrono::steady_clock::time_point deadline);
  void note_event(std::uint64_t id);
  EventLog& events() { return *events_; }

 private:
  std::shared_ptr<EventLog> events_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<CallAnswer> answer_;
  std::atomic<std::uint64_t> last_event_{0};
};

// Answers a call exactly once; copies share the one answer. When the last copy
// goes without having answered, the call fails so that the page never waits
// forever.
class Responder {
 public:
  Responder(std::shared_ptr<CallState> state, std::string name);
  // 200 with the command's answer as JSON text.
  void resolve(std::string json_text) const;
  // 400 with the failure as a JSON value: {"kind", "message"} or a string.
  void reject(std::string json_value_text) const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Sends messages into one progress channel of the page while the call runs.
class Channel {
 public:
  Channel(std::shared_ptr<CallState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  std::uint64_t id() const { return id_; }
  // One message (JSON); reaches the page before the call's answer.
  expected<void, base::Error> send(std::string_view message_json) const;

 private:
  std::shared_ptr<CallState> state_;
  std::uint64_t id_;
};

struct Call {
  std::string name;       // exactly as the page sent it
  std::string args_text;  // the JSON object of named arguments
  Responder responder;
  std::shared_ptr<CallState> state;

  // The sender for the page's channel with this id.
  Channel channel(std::uint64_t id) const { return Channel(state, id); }
};

// The one command handler: true when it took the call (and answers it, now or
// later), false when it does not know the command.
using CommandHandler = std::function<bool(Call)>;

}  // namespace torvane::shell
