/*
 * Keeps a bounded, numbered log of JSON events that threads can append to and wait on. Both append
 * methods check their input and hand over to push, which numbers and stores the event under the
 * mutex and wakes the waiters. wait_after copies out what is newer than a given id, and sse_text
 * gives an event its wire form. Closing ends waits but leaves the stored events readable.
 */
#include "shell/events.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace torvane::shell {

namespace {

// These characters include no line break, so a name can't split the event line in sse_text.
bool is_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

expected<nlohmann::json, base::Error> parse_payload(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return unexpected(base::Error{"An event's payload must be JSON."});
  return value;
}

}  // namespace

std::string sse_text(const Event& event) {
  // Compact JSON holds no line break, so one data line carries it.
  return fmt::format("id: {}\nevent: {}\ndata: {}\n\n", event.id, event.name, event.data);
}

expected<std::uint64_t, base::Error> EventLog::append(std::string_view name, std::string_view payload_json) {
  if (!is_event_name(name))
    return unexpected(base::Error{fmt::format("\"{}\" is not an event name.", name)});
  auto value = parse_payload(payload_json);
  if (!value) return unexpected(value.error());
  // Dumping the parsed value again drops the line breaks of a pretty-printed payload, which
  // sse_text relies on.
  return push(std::string(name), value->dump());
}

expected<std::uint64_t, base::Error> EventLog::append_channel(std::uint64_t channel,
                                                               std::string_view message_json) {
  auto value = parse_payload(message_json);
  if (!value) return unexpected(value.error());
  nlohmann::json data = nlohmann::json::object();
  data["channel"] = channel;
  data["message"] = std::move(*value);
  return push("channel", data.dump());
}

std::uint64_t EventLog::push(std::string name, std::string data) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++last_id_;
    events_.push_back(Event{id, std::move(name), std::move(data)});
    // Ids start at 1 and have no gaps, so after push number 1,025 the oldest event kept is 2.
    if (events_.size() > kept) events_.pop_front();
  }
  changed_.notify_all();
  return id;
}

std::vector<Event> EventLog::wait_after(std::uint64_t after, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so events already newer return at once; a timeout
  // with nothing newer gives an empty list.
  changed_.wait_until(lock, deadline, [&] { return closed_ || last_id_ > after; });
  std::vector<Event> out;
  for (const Event& e : events_)
    if (e.id > after) out.push_back(e);
  return out;
}

std::uint64_t EventLog::last_id() const {
  std::lock_guard lock(mutex_);
  return last_id_;
}

void EventLog::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool EventLog::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace torvane::shell
