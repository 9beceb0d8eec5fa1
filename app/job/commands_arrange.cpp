/*
 * Carries an arrange call from the command table to the blocking pool and back. The closure queued
 * by arrange_on_pool looks up the state, runs arrange_task and hands its progress records to
 * send_arrange_progress, while the calling task waits for the end.
 */
#include "app/job/commands_arrange.hpp"

#include <array>
#include <string>
#include <utility>

#include "app/forms/answer.hpp"

namespace torvane::app {

template <>
struct FormName<forms::ArrangeRequest> {
  static std::string name() { return "ArrangeRequest"; }
};

void send_arrange_progress(const shell::Channel& channel, const nest::ArrangeProgress& record) {
  try {
    nest::ArrangeProgress copy = record;
    (void)channel.send(forms::write_answer(copy));
  } catch (...) {
    // The page has gone or the record could not be written: the run goes on.
  }
}

expected<forms::ArrangeResult, AppError> arrange_on_pool(AppContext& app, forms::ArrangeRequest req,
                                                         shell::Channel on_progress, ArrangeNester nester) {
  // The sink becomes a std::function, which must be copyable, so its copies share one channel
  // through this pointer.
  auto channel = std::make_shared<const shell::Channel>(std::move(on_progress));
  // Capturing app by reference holds only because work.wait() below keeps this call from returning
  // before the closure has ended.
  auto work = app.runtime.spawn_blocking(
      [&app, req = std::move(req), channel, nester = std::move(nester)]() mutable
          -> expected<forms::ArrangeResult, AppError> {
        const std::shared_ptr<AppState> state = app.app_state();
        if (!state) return unexpected(new_app_error(state_not_ready_text("arrange"), ErrorKind::Internal));
        auto sink = [channel](const nest::ArrangeProgress& p) { send_arrange_progress(*channel, p); };
        auto result = arrange_task(*state, std::move(req), sink, nester);
        channel.reset();
        return result;
      });
  auto ended = work.wait();
  // Only work that ended without a result gets this text. A refusal from arrange_task is inside
  // *ended and passes on unchanged.
  if (!ended) return unexpected(new_app_error("Arrange stopped: " + ended.error(), ErrorKind::Internal));
  return std::move(*ended);
}

expected<forms::ArrangeResult, AppError> arrange(AppContext& app, forms::ArrangeRequest req,
                                                 shell::Channel on_progress) {
  return arrange_on_pool(app, std::move(req), std::move(on_progress), {});
}

namespace {

const std::array<CommandRow, 1> arrange_rows = {
    command_row<&arrange, GivenApp, Arg<"req", forms::ArrangeRequest>, Arg<"on_progress", shell::Channel>>(
        "arrange", Runs::blocking),
};

}  // namespace

std::span<const CommandRow> arrange_commands() { return arrange_rows; }

}  // namespace torvane::app
