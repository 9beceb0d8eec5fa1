/*
 * Carries one answer from whichever thread gives it to the thread waiting in CallState, and
 * records the newest channel event along with it.
 */
#include "shell/call.hpp"

#include <fmt/format.h>

namespace torvane::shell {

bool CallState::finish(int status, std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (answer_) return false;
    // The event id is taken at this moment; events noted later do not change the stored answer.
    answer_ = CallAnswer{status, std::move(body), last_event_.load()};
  }
  done_.notify_all();
  return true;
}

std::optional<CallAnswer> CallState::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  done_.wait_until(lock, deadline, [&] { return answer_.has_value(); });
  return answer_;
}

void CallState::note_event(std::uint64_t id) {
  std::uint64_t seen = last_event_.load();
  // Raises the id to the maximum seen; a failed exchange reloads it, so a smaller id never
  // overwrites a larger one.
  while (seen < id && !last_event_.compare_exchange_weak(seen, id)) {
  }
}

struct Responder::Core {
  std::shared_ptr<CallState> state;
  std::string name;
  // Has no effect when an answer was already given.
  ~Core() { state->finish(500, fmt::format("Command {} gave no answer", name)); }
};

Responder::Responder(std::shared_ptr<CallState> state, std::string name)
    : core_(new Core{std::move(state), std::move(name)}) {}

void Responder::resolve(std::string json_text) const { core_->state->finish(200, std::move(json_text)); }

void Responder::reject(std::string json_value_text) const {
  core_->state->finish(400, std::move(json_value_text));
}

expected<void, base::Error> Channel::send(std::string_view message_json) const {
  auto id = state_->events().append_channel(id_, message_json);
  if (!id) return unexpected(id.error());
  state_->note_event(*id);
  return {};
}

}  // namespace torvane::shell
