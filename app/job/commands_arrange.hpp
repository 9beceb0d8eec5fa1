// The nester's commands: `arrange`, whose body runs on the blocking pool
// while its task waits, with the page's progress channel as its progress
// sink, and the answer "Arrange stopped: ..." when that work ends without a
// result. (`cancel_arrange` runs inside the handler, with the app rows.)
#pragma once

#include <span>

#include "app/app_error.hpp"
#include "app/job/arrange.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "shell/call.hpp"

namespace torvane::app {

// Writes the record as {placed, total, utilization, elapsed_s} and sends it
// as one message; a failed write or send (a closed page) is dropped.
void send_arrange_progress(const shell::Channel& channel, const nest::ArrangeProgress& record);

// The arrange task on the blocking pool with the state looked up there, the
// channel held until the work ends. Work that throws or is dropped answers
// Internal "Arrange stopped: <why>".
expected<forms::ArrangeResult, AppError> arrange_on_pool(AppContext& app, forms::ArrangeRequest req,
                                                         shell::Channel on_progress, ArrangeNester nester);

// The body of the `arrange` row: arrange_on_pool with the real nester.
expected<forms::ArrangeResult, AppError> arrange(AppContext& app, forms::ArrangeRequest req,
                                                 shell::Channel on_progress);

// The arrange command's row.
std::span<const CommandRow> arrange_commands();

}  // namespace torvane::app
