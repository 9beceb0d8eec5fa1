/*
 * Runs the stock search on the runtime's blocking pool and waits for it, so the caller gets a
 * plain result. Two layers of failure come back: the search's own AppError inside the result, and
 * a stopped job, which find_stock_stopped turns into one.
 */
#include "app/commands/commands_stock_fit.hpp"

#include <array>
#include <string>
#include <utility>

namespace torvane::app {

template <>
struct FormName<forms::FindRequest> {
  static std::string name() { return "FindRequest"; }
};

expected<StockFit, AppError> find_stock_on_pool(AppContext& app, forms::FindRequest req, StockSearch search) {
  auto work = app.runtime.spawn_blocking(
      [&app, req = std::move(req), search = std::move(search)]() mutable -> expected<StockFit, AppError> {
        // The shared pointer keeps the state alive for the whole search; `app` may be captured by
        // reference because wait() below outlasts the work.
        const std::shared_ptr<AppState> state = app.app_state();
        if (!state) return unexpected(new_app_error(state_not_ready_text("find_stock"), ErrorKind::Internal));
        return find_stock_task(*state, std::move(req), search);
      });
  auto ended = work.wait();
  if (!ended) return unexpected(find_stock_stopped(ended.error()));
  return std::move(*ended);
}

expected<StockFit, AppError> find_stock(AppContext& app, forms::FindRequest req) {
  return find_stock_on_pool(app, std::move(req), {});
}

namespace {

const std::array<CommandRow, 1> stock_fit_rows = {
    command_row<&find_stock, GivenApp, Arg<"req", forms::FindRequest>>("find_stock", Runs::blocking),
};

}  // namespace

std::span<const CommandRow> stock_fit_commands() { return stock_fit_rows; }

}  // namespace torvane::app
