// The events the native side sends to the page: one rising id for every event,
// the last 1,024 kept so that a page that reconnects with Last-Event-ID gets
// what it missed, and their server-sent-events text form.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::shell {

struct Event {
  std::uint64_t id = 0;
  std::string name;  // "open-files", "channel", ...
  std::string data;  // compact JSON
};

// The wire form: "id: N\nevent: NAME\ndata: DATA\n\n".
std::string sse_text(const Event& event);

class EventLog {
 public:
  static constexpr std::size_t kept = 1024;

  // Adds an event and wakes the streams; the payload must be JSON (it is sent
  // compact) and the name lower-case letters, digits and hyphens. Answers its id.
  expected<std::uint64_t, base::Error> append(std::string_view name, std::string_view payload_json);
  // A channel message: event "channel" with {"channel": id, "message": …}.
  expected<std::uint64_t, base::Error> append_channel(std::uint64_t channel, std::string_view message_json);

  // The kept events after `after`, waiting until there is one, the deadline
  // passes or the log is closed.
  std::vector<Event> wait_after(std::uint64_t after, std::chrono::steady_clock::time_point deadline);

  std::uint64_t last_id() const;
  // Ends every wait; streams finish.
  void close();
  bool closed() const;

 private:
  std::uint64_t push(std::string name, std::string data);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  std::uint64_t last_id_ = 0;
  bool closed_ = false;
};

}  // namespace torvane::shell
