// GTK work for the page server's threads: a task runs on the main loop and the
// calling thread waits for its reply, which may come later (a dialog answers
// when the user does). Once closed, waiting calls and new ones fail at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/expected.hpp"

namespace torvane::shell {

// A call's answer: JSON text, or a JSON failure value.
using MainAnswer = expected<std::string, std::string>;
// Answers a task's call; only the first answer counts. Any thread.
using MainReply = std::function<void(MainAnswer)>;

class MainThread {
 public:
  MainThread();

  // Runs `task` on the thread that runs the default main context and waits
  // for its reply.
  MainAnswer call(std::function<void(MainReply)> task) const;
  // Runs `task` on the default main context without waiting (dropped when closed).
  void post(std::function<void()> task) const;
  // On the main thread, before what the tasks reach goes away.
  void close() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace torvane::shell
