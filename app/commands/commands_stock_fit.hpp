// The stock-fit command `find_stock`: its body runs on the blocking pool
// while its task waits, under the nester's busy guard (so "Arrange is
// already running." both ways), and answers "Find Stock stopped: ..." when
// that work ends without a result.
#pragma once

#include <span>

#include "app/app_error.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/services/state.hpp"
#include "app/commands/stock_fit.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// The search on the blocking pool with the state looked up there.
expected<StockFit, AppError> find_stock_on_pool(AppContext& app, forms::FindRequest req, StockSearch search);

// The body of the `find_stock` row: find_stock_on_pool with the real nester.
expected<StockFit, AppError> find_stock(AppContext& app, forms::FindRequest req);

// The stock-fit command's row.
std::span<const CommandRow> stock_fit_commands();

}  // namespace torvane::app
